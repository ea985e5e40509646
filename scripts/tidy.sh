#!/usr/bin/env bash
# Runs clang-tidy over the product's sources: scripts/tidy.sh BUILD_FOLDER JOBS [PATTERN]
set -euo pipefail
build=$1 jobs=$2 pattern=${3:-.}

# Clang can't read GCC's precompiled headers, so it gets the compile commands without them.
mkdir -p "$build/tidy"
sed -E 's/ -Winvalid-pch -include [^ ]+//; s/ -fpch-preprocess//' "$build/compile_commands.json" \
  >"$build/tidy/compile_commands.json"

git ls-files --cached --others --exclude-standard '*.cpp' ':!tests' ':!bench' | grep -E "$pattern" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build/tidy" --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 |
  { grep -vE '^[0-9]+ warnings? generated' || true; }
