#!/bin/sh
# Instructions per sample frame of the engine in the three benchmark settings (callgrind counts
# are repeatable on a shared machine), plus the top functions. Usage: profile.sh <build-dir>
set -e
build=${1:-build}
for setting in 0 1 2; do
  out=$(mktemp)
  valgrind --tool=callgrind --toggle-collect='murmex::VocoderEngine::process*' --callgrind-out-file="$out" \
    "$build/bench/engine/murmex_engine_profile" $setting 1 >/dev/null 2>&1
  total=$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "setting $setting: $((total / 44100)) instructions per sample frame"
  callgrind_annotate "$out" | grep -E '^ *[0-9,]+ \(' | sed -n '2,7p' | sed -E 's/ \[[^]]*\]$//; s/\?\?\?://'
  rm -f "$out"
done
