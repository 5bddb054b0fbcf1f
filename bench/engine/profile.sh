#!/bin/sh
# Instructions per sample frame of the engine in the three benchmark settings (callgrind counts
# are repeatable on a shared machine), plus the top functions.
# Usage: profile.sh <build-dir> [block: absent or 0 = process() frame by frame, else runs of that
# many frames through processBlock(), as the processor drives the engine]
set -e
build=${1:-build}
block=${2:-0}
# Collection toggles at entry and exit of the matching function, so only the outermost one may match.
if [ "$block" -gt 0 ]; then entry='murmex::VocoderEngine::processBlock(*'; else entry='murmex::VocoderEngine::process(*'; fi
for setting in 0 1 2; do
  out=$(mktemp)
  valgrind --tool=callgrind --toggle-collect="$entry" --callgrind-out-file="$out" \
    "$build/bench/engine/murmex_engine_profile" $setting 1 "$block" >/dev/null 2>&1
  frames=44100
  if [ "$block" -gt 0 ]; then frames=$((44100 / block * block)); fi
  total=$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "setting $setting, block $block: $((total / frames)) instructions per sample frame"
  callgrind_annotate "$out" | grep -E '^ *[0-9,]+ \(' | sed -n '2,7p' | sed -E 's/ \[[^]]*\]$//; s/\?\?\?://'
  rm -f "$out"
done
