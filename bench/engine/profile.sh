#!/bin/sh
# Instructions per sample frame of the engine in the three benchmark settings (callgrind counts
# are repeatable on a shared machine), plus the top functions.
# Usage: profile.sh <build-dir> [run frames: 1 = process() frame by frame, default 128 = processBlock()]
set -e
build=${1:-build}
run=${2:-128}
# Collection toggles at entry and exit of the matching function, so only the outermost one may match.
if [ "$run" = 1 ]; then entry='murmex::VocoderEngine::process(*'; else entry='murmex::VocoderEngine::processBlock(*'; fi
for setting in 0 1 2; do
  out=$(mktemp)
  frames=$(valgrind --tool=callgrind --toggle-collect="$entry" --callgrind-out-file="$out" \
    "$build/bench/engine/murmex_engine_profile" $setting 1 "$run" 2>/dev/null | awk '{print $1}')
  total=$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "setting $setting, runs of $run: $((total / frames)) instructions per sample frame"
  callgrind_annotate "$out" | grep -E '^ *[0-9,]+ \(' | sed -n '2,7p' | sed -E 's/ \[[^]]*\]$//; s/\?\?\?://'
  rm -f "$out"
done
