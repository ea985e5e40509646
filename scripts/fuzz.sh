#!/usr/bin/env bash
# Runs each fuzz target for a while, or only on its corpus: scripts/fuzz.sh BUILD SECONDS [PATTERN]
# A target starts from tests/fuzz/corpus/NAME and what earlier runs found in BUILD/corpus/NAME. An input that
# crashes it, hangs for 10 seconds or leaks is kept in BUILD/crashes/, and the script fails.
set -euo pipefail

readonly BUILD=$1 SECONDS_EACH=$2 PATTERN=${3:-}
readonly SEEDS="$(dirname "$0")/../tests/fuzz/corpus"
failed=()

for program in "$BUILD"/bin/*_fuzz; do
  name=$(basename "$program" _fuzz)
  [[ $name == *$PATTERN* ]] || continue
  log="$BUILD/fuzz-$name.log"
  if ((SECONDS_EACH == 0)); then
    options=(-runs=0 "$SEEDS/$name")
  else
    mkdir -p "$BUILD/corpus/$name" "$BUILD/crashes"
    options=(-max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$BUILD/crashes/$name-" "$BUILD/corpus/$name" "$SEEDS/$name")
  fi
  if "$program" "${options[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 inputs in \2 s/p' "$log")
    printf 'fuzz: %-14s %s, no fault\n' "$name" "${runs:-done}"
  else
    printf 'fuzz: %-14s FAILED; see %s\n' "$name" "$log"
    grep -m 4 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|Test unit written to)' "$log" | sed 's/^/      /' || true
    failed+=("$name")
  fi
done

((${#failed[@]} == 0)) || { echo "fuzz: faults in ${failed[*]}" >&2; exit 1; }
