# Shared by ./run and ./test: install what is missing, build.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${PERMORA_BUILD:-$ROOT/build}

PACKAGES=(
  g++ cmake ninja-build pkgconf
  qt6-base-dev libgl-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils firebird3.0-server
  xvfb xauth poppler-utils fonts-dejavu-core fonts-liberation2 fonts-droid-fallback
  dpkg-dev file lintian desktop-file-utils clang-format
  python3-pip unzip libtommath1 libyaml-cpp-dev libxml2-utils
)

install_missing() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  # Another apt at work (a fresh machine updating itself at boot is common) holds the
  # package manager's lock: wait for it, up to ten minutes, rather than fail at once.
  local attempt
  for attempt in $(seq 1 60); do
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -q && break
    [ "$attempt" -eq 60 ] && return 1
    echo "The package lists are locked by another apt; waiting..."
    sleep 10
  done
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    "${missing[@]}"
}

# Extra cmake settings come as arguments (./test: warnings as errors); BUILD_TARGETS
# names what to build (./run: the programs), every target otherwise.
build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  local targets=()
  [ -n "${BUILD_TARGETS:-}" ] && targets=(--target $BUILD_TARGETS)
  cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}"
}

# Every C++ file in the style .clang-format states.
check_format() {
  local files
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git -C "$ROOT" ls-files '*.cpp' '*.h')
  else
    files=$(cd "$ROOT" && find src tests tools bench -name '*.cpp' -o -name '*.h')
  fi
  (cd "$ROOT" && clang-format --dry-run -Werror $files)
}
