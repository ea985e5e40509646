#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build: scripts/setup.sh packages database model browser clients fuzzer
# (database-asan builds the database library with ASan and UBSan, for `make sanitize`; database-unsealed builds it
# without the seal of its checkpoints, as the floor that `make bench` holds the seal's cost to.)
# Each step does nothing when its result is already there.
set -euo pipefail

readonly CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/orrivane"
readonly SCRIPTS=$(realpath "$(dirname "$0")")
readonly LBUG_VERSION=0.14.3
readonly LBUG_SHA512='4M+PU4VR3h/kvUIaS1RRMWC/72ixkmII0KkROnxJuQX3gc5bxktNnG+8u02t54ozGmCG9hncC1Cv7i+22yvOsw=='
# The library's patches, in the byte order of their names. cmake/Dependencies.cmake names a build for them the same way.
LC_COLLATE=C
readonly LBUG_PATCHES=("$SCRIPTS"/ladybug-*.patch)
# The seal of a file's checkpoints is this one patch; `database unsealed` builds the library without it, for the bench.
readonly LBUG_SEAL_PATCH="$SCRIPTS/ladybug-written-under-seal.patch"
readonly MODEL=all-MiniLM-L6-v2
readonly MODEL_URL="https://huggingface.co/sentence-transformers/$MODEL/resolve/1110a243fdf4706b3f48f1d95db1a4f5529b4d41"
readonly MODEL_FILES=(
  vocab.txt=07eced375cec144d27c900241f3e339478dec958f92fddbc551f295c992038a3
  model.safetensors=53aa51172d142c89d9012cce15ae4d6cc0ca6895895114379cacb4fab128d9db)

# Tools may come from anywhere, so they are looked for by command: package=command.
readonly TOOLS=(g++=g++ git=git patch=patch cmake=cmake ninja-build=ninja ccache=ccache pkg-config=pkg-config python3=python3
  npm=npm curl=curl openssl=openssl clang-format=clang-format clang-tidy=clang-tidy)
readonly LIBRARIES=(ca-certificates nlohmann-json3-dev libfmt-dev libpcre2-dev libicu-dev libcurl4-openssl-dev
  libboost1.81-dev libboost-url1.81-dev libeigen3-dev libspectra-dev libsodium-dev libssl-dev libtomlplusplus-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libpoppler-cpp-dev libmimalloc-dev libxxhash-dev)

say() { printf 'setup: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

installed() { [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed* ]]; }

install() {
  local why=$1 sudo=()
  shift
  (($#)) || return 0
  command -v apt-get >/dev/null || fail "this is not a Debian system; install the equivalents of: $*"
  say "installing $* ($why)"
  if ((EUID != 0)); then
    command -v sudo >/dev/null || fail "sudo is missing; run as root: apt-get install $*"
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq || fail "could not read the package lists; is the network up?"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null ||
    fail "could not install $*"
}

packages() {
  local missing=() entry
  for entry in "${TOOLS[@]}"; do command -v "${entry#*=}" >/dev/null || missing+=("${entry%=*}"); done
  for entry in "${LIBRARIES[@]}"; do installed "$entry" || missing+=("$entry"); done
  install "needed to build and test the engine" "${missing[@]}"
}

# The library is built in a scratch folder and appears in the cache by one rename, whole or not at all. Each set of
# patches has a build of its own, named for their contents, so a changed patch builds it again beside the last one.
# `database asan` builds it with ASan and UBSan beside the release build, for the tests under those sanitizers;
# `database unsealed` builds it with every patch but the seal's, the floor that the bench holds the seal's cost to.
database() (
  flavour=${1:-}
  sanitizers=()
  patches=("${LBUG_PATCHES[@]}")
  [[ $flavour == asan ]] && sanitizers=(-DENABLE_ADDRESS_SANITIZER=ON -DENABLE_UBSAN=ON
    "-DCMAKE_CXX_FLAGS=-g1 -fno-sanitize=vptr" "-DCMAKE_C_FLAGS=-g1")
  if [[ $flavour == unsealed ]]; then
    patches=()
    for patch in "${LBUG_PATCHES[@]}"; do [[ $patch == "$LBUG_SEAL_PATCH" ]] || patches+=("$patch"); done
  fi
  target="$CACHE/lbug-$LBUG_VERSION-${flavour:+$flavour-}$(cat "${patches[@]}" | sha256sum | cut -c1-12)"
  scratch="$target.partial"
  log="$target.log"
  [[ -d $target ]] && exit 0
  mkdir -p "$CACHE"
  exec 9>"$target.lock"
  flock -n 9 || { say "waiting for another build of the database library"; flock 9; }
  [[ -d $target ]] && exit 0

  trap 'rm -rf "$scratch"' EXIT
  trap 'fail "interrupted; the database library was not installed"' INT TERM HUP
  rm -rf "$scratch" "$log"
  mkdir "$scratch"
  cd "$scratch"
  step() {
    local what=$1
    shift
    "$@" >>"$log" 2>&1 || { tail -n 15 "$log" >&2; fail "could not $what LadybugDB; the whole log is in $log"; }
  }

  say "building LadybugDB $LBUG_VERSION ${flavour:-release} into $CACHE (once; about 5 minutes on 8 cores, three times that with asan)"
  archive="lbug-$LBUG_VERSION.tgz"
  step download npm pack "lbug@$LBUG_VERSION"
  [[ $(openssl dgst -sha512 -binary "$archive" | base64 -w0) == "$LBUG_SHA512" ]] ||
    fail "$archive does not have the expected SHA-512, so it was not used"
  step unpack tar xzf "$archive" package/lbug-source
  for patch in "${patches[@]}"; do step patch patch -p1 -d package/lbug-source -i "$patch"; done
  step configure cmake -S package/lbug-source -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHELL=OFF \
    -DAUTO_UPDATE_GRAMMAR=OFF -DCMAKE_INSTALL_PREFIX="$scratch/installed" -DCMAKE_INSTALL_LIBDIR=lib "${sanitizers[@]}"
  step compile cmake --build build -j "$(nproc)"
  step install cmake --install build
  rm -f installed/lib/*.a "$log"
  mv installed "$target"
)

# The programs work without the model, so nothing here fails the build. It too appears whole or not at all.
model() (
  target="$CACHE/$MODEL"
  [[ -d $target || -n ${EMBEDDING_MODEL_DIR:-} ]] && exit 0
  do_without() { say "$1; texts will be matched by wording only"; exit 0; }
  mkdir -p "$CACHE" && scratch=$(mktemp -d "$target.XXXXXX") || do_without "could not write to $CACHE"
  trap 'rm -rf "$scratch"' EXIT

  say "fetching the sentence model $MODEL into $CACHE (once; 90 MB)"
  for entry in "${MODEL_FILES[@]}"; do
    file=${entry%=*}
    curl --fail --silent --show-error --location --connect-timeout 5 --speed-limit 1000 --speed-time 20 \
      --output "$scratch/$file" "$MODEL_URL/$file" || do_without "could not fetch $file"
    [[ $(sha256sum <"$scratch/$file") == "${entry#*=} "* ]] || do_without "$file does not have the expected SHA-256"
  done
  mv -T "$scratch" "$target" 2>/dev/null || [[ -d $target ]] || do_without "could not create $target"
)

browser() (
  command -v chromium >/dev/null || install "needed to test the pages" chromium
  cd "$(dirname "$0")/../tests/pages"
  npm ls >/dev/null 2>&1 && exit 0
  say "installing playwright-core into tests/pages/node_modules (it drives the browser)"
  npm install --no-package-lock --ignore-scripts --no-audit --no-fund >/dev/null ||
    fail "could not install playwright-core"
)

# The providers' own client libraries, which check that the scripted provider speaks as the providers do.
clients() (
  cd "$(dirname "$0")/../tests/inference/clients"
  npm ls >/dev/null 2>&1 && exit 0
  say "installing the providers' client libraries into tests/inference/clients/node_modules (they check the stand-in)"
  npm install --no-package-lock --ignore-scripts --no-audit --no-fund >/dev/null ||
    fail "could not install the providers' client libraries"
)

# libFuzzer is part of clang's runtime libraries, which Debian ships in a package of their own.
fuzzer() {
  command -v clang++ >/dev/null || install "needed to build the fuzz targets" clang
  local runtime
  runtime="$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-$(uname -m).a"
  [[ -f $runtime ]] || install "needed to link the fuzz targets" "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
}

for step in "$@"; do
  case $step in
    packages | database | model | browser | clients | fuzzer) "$step" ;;
    database-asan) database asan ;;
    database-unsealed) database unsealed ;;
    *) fail "unknown step '$step'" ;;
  esac
done
