# The Firebird 4 and 5 embedded engines for the tests, brought in by ./test.
#
# Debian 12 packages Firebird 3 only. PyPI's firebird-embedded wheels hold a
# client library with its embedded engine for Linux x86_64; each is pinned
# here by version and checksum, downloaded once into $BUILD/engines and
# unpacked there (a wheel is a zip file: no Python environment is needed).

ENGINES=(
  "4.0.7.4 84f9102547e9a605ba15dfe3b5d2b7fed9edc8042ebddb68b8624a2cce0ef8a0"
  "5.0.4.4 4112cf5c25cea05d39d4f51c8ac54e0341d341b2099e8b2592a65e80a00463e4"
)

# The folder an engine's runtime is unpacked into.
engine_runtime() {
  echo "$BUILD/engines/$1/firebird/embedded/runtime"
}

# Downloads, checks and unpacks every engine not yet there; fails when one
# cannot be brought in. Prints the cmake setting that names them.
engines_fetch() {
  local entry version sum folder wheel list=()
  for entry in "${ENGINES[@]}"; do
    read -r version sum <<<"$entry"
    folder=$BUILD/engines/$version
    if [ ! -f "$(engine_runtime "$version")/libfbclient.so.2" ]; then
      rm -rf "$folder" && mkdir -p "$folder/wheel"
      pip3 download -q --no-deps --only-binary=:all: --no-cache-dir \
        "firebird-embedded==$version" -d "$folder/wheel" >&2 ||
        { echo "Firebird $version could not be downloaded." >&2; return 1; }
      wheel=$(ls "$folder"/wheel/*.whl)
      echo "$sum  $wheel" | sha256sum -c --quiet - >&2 ||
        { echo "Firebird $version: the wheel's checksum is not the one pinned." >&2; return 1; }
      unzip -q "$wheel" 'firebird/embedded/runtime/*' -d "$folder"
    fi
    # Firebird 4's client asks for libtommath.so.0, which the wheel lacks;
    # Debian's libtommath.so.1 exports every function it uses.
    local runtime
    runtime=$(engine_runtime "$version")
    if [ ! -e "$runtime/libtommath.so.0" ] && ldd "$runtime/libfbclient.so.2" | grep -q 'libtommath.so.0 => not found'; then
      ln -s "$(ldconfig -p | awk '/libtommath.so.1 /{print $NF; exit}')" "$runtime/libtommath.so.0"
    fi
    mkdir -p "$folder/lock"
    list+=("$version=$runtime")
  done
  local IFS=';'
  echo "-DPERMORA_TEST_ENGINES=${list[*]}"
}

# Which Firebird the engine-level tests ran on, and how many tests on each.
engines_summary() {
  local entry version major count
  count=$(cd "$BUILD" && ctest -N -L '^fb3$' | awk '/Total Tests/{print $3}')
  echo "Firebird $(dpkg-query -W -f='${Version}' libfbclient2) (Debian; embedded and server on 127.0.0.1): $count test programs"
  for entry in "${ENGINES[@]}"; do
    read -r version _ <<<"$entry"
    major=${version%%.*}
    count=$(cd "$BUILD" && ctest -N -L "^fb$major\$" | awk '/Total Tests/{print $3}')
    echo "Firebird $version (embedded, from PyPI's firebird-embedded): $count test programs"
  done
}
