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

# build_program linux|windows: the program alone, in the same trees as
# above (configured once; cmake --build configures again when a
# CMakeLists.txt changed): no test, benchmark or tool is built.
build_program() {
  local tree="$root/build/$1" toolchain=()
  [ "$1" = windows ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake")
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
  fi
  cmake --build "$tree" --target orlecta -j "$jobs"
}

# Wine keeps its state in a prefix; the first start in a new one takes about
# ten seconds, so the tests make one per run and share it. The scripts' prefix
# is always build/wine-prefix, whatever WINEPREFIX the caller has: a
# developer's own prefix (~/.wine) is never used, renewed or removed.
wine_env() {
  export WINEPREFIX="$root/build/wine-prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# A new, empty prefix for a test run: removes only the scripts' own.
fresh_wine_prefix() {
  wine_env
  rm -rf "$root/build/wine-prefix"
  mkdir -p "$root/build"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
}

existing_wine_prefix() {
  wine_env
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    mkdir -p "$root/build"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# run_ctest DIR [ARGS...]: the tests of one build tree, as scripts/test runs
# them (ARGS: more of ctest's options, -j N for one); fails when a test
# failed, none ran, or one was skipped (a test that lacks what it needs,
# root for one, exits with 77 and ctest calls it skipped, not failed). A
# test without a budget of its own (cmake/testing.cmake) gets ctest's
# --timeout of 600 s. Ends with the slowest tests and their times.
run_ctest() {
  local tree="$1" log status=0
  shift
  # In the caller's $work when it has one: scripts/test removes that on exit.
  log=$(mktemp "${work:-${TMPDIR:-/tmp}}/orlecta-ctest.XXXXXX")
  if ! (set -o pipefail; cd "$tree" &&
      ctest --output-on-failure --no-tests=error --timeout 600 "$@" 2>&1 |
        tee "$log"); then
    status=1
  fi
  if grep -q '(Skipped)$' "$log"; then
    echo "run_ctest: skipped tests count as failures: $(grep '(Skipped)$' "$log" |
      sed 's/^[[:space:]]*[0-9]* - //; s/ (Skipped)$//' | tr '\n' ' ')" >&2
    status=1
  fi
  slowest_tests "$log"
  rm -f "$log"
  return $status
}

# slowest_tests LOG: the five slowest tests of a ctest log, with their times.
slowest_tests() {
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$1" |
    sort -rn | head -n 5 |
    awk 'NR == 1 { print "slowest tests:" } { printf "  %7.1f s  %s\n", $1, $2 }'
}

# The native tree built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzz targets included: build/sanitize, shared
# by scripts/test and scripts/fuzz. Without the benchmarks, which measure
# speed and mean nothing instrumented. build_sanitize [TARGET...] builds only
# the targets named.
build_sanitize() {
  cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORLECTA_SANITIZE=ON -DORLECTA_FUZZ=ON -DORLECTA_BENCHMARKS=OFF >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$root/build/sanitize" -j "$jobs" --target "$@"
  else
    cmake --build "$root/build/sanitize" -j "$jobs"
  fi
}

# The native tree built by clang with ThreadSanitizer: build/tsan, for the
# tests that drive code on several threads (TSAN_TESTS; a name also selects
# the ctest tests a split script gives, NAME/Class.test_method). Only what
# they need is built.
TSAN_TESTS='^(batch_tests|lookup_tests|ledger_tests|exchange_worker_tests|serve_tests|output_tests|program_batch_e2e|program_outage_e2e|program_outage_slow_e2e|program_ledger_e2e|program_serve_e2e|program_serve_start_e2e|program_serve_browser_e2e|program_proxy_e2e)(/.*)?$'
build_tsan() {
  cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORLECTA_TSAN=ON -DORLECTA_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/build/tsan" -j "$jobs" \
    --target batch_tests lookup_tests ledger_tests exchange_worker_tests \
      serve_tests output_tests orlecta
}

# tsan_env REPORT_DIR: every ThreadSanitizer report goes to a file there,
# and the first one ends the process.
tsan_env() {
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$1/report"
}

# The fuzz targets of build/sanitize: the names of fuzz/*_fuzz.cpp.
fuzz_targets() {
  local file
  for file in "$root"/fuzz/*_fuzz.cpp; do
    basename "$file" .cpp
  done
}

# sanitizer_env [REPORT_DIR]: how the sanitized programs report. The first
# finding ends the process with a non-zero status and a stack, leaks
# (LeakSanitizer) included, at exit. With REPORT_DIR every report goes to a
# file there (report.PID) rather than to standard error, so that a finding
# of a program whose exit status or output its test does not see (one on a
# terminal in tmux) is still caught.
sanitizer_env() {
  local log=""
  [ -n "${1:-}" ] && log=":log_path=$1/report"
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1$log"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$log"
}
