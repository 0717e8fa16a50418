# Shared by the scripts: configure and build each platform, and set up Wine.
# Expects $root (the source tree) and $jobs.

build_linux() {
  cmake -S "$root" -B "$root/build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/linux" -j "$jobs"
}

build_windows() {
  cmake -S "$root" -B "$root/build/windows" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$root/build/windows" -j "$jobs"
}

# Wine keeps its state in a prefix; the first start in a new one takes about
# ten seconds, so the tests make one per run and share it.
wine_env() {
  export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

fresh_wine_prefix() {
  wine_env
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
}

existing_wine_prefix() {
  wine_env
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}
