#!/usr/bin/env bash
# The scripts' Wine steps (scripts/lib/build.sh) with a caller whose
# WINEPREFIX names a prefix of their own: that prefix must come out as it
# went in, and the steps must work in the scripts' prefix under build/.
# wineboot and wineserver are stand-ins that note the prefix they were given
# and make its drive_c, so that the test needs no Wine and touches no real
# prefix.
#
#   wine_prefix_test.sh SOURCE_TREE
set -euo pipefail
source_tree=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orlecta-wine-prefix-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/bin"
cat >"$scratch/bin/wineboot" <<'STUB'
#!/bin/sh
echo "$WINEPREFIX" >>"$STUB_LOG"
mkdir -p "$WINEPREFIX/drive_c"
STUB
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/wineserver"
chmod +x "$scratch/bin/wineboot" "$scratch/bin/wineserver"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $1" >&2
    failed=$((failed + 1))
  fi
}

# step: the function of build.sh; stale: whether the scripts' prefix is
# there before with a file in it; kept: whether that file must remain.
while read -r step stale kept; do
  case_dir="$scratch/$step-$stale"
  tree="$case_dir/tree"
  user_prefix="$case_dir/home/.wine"
  own_prefix="$tree/build/wine-prefix"
  mkdir -p "$user_prefix/drive_c" "$tree"
  echo "the user's" >"$user_prefix/drive_c/their-file"
  echo "the user's" >"$user_prefix/system.reg"
  if [ "$stale" = stale ]; then
    mkdir -p "$own_prefix/drive_c"
    echo old >"$own_prefix/drive_c/from-an-earlier-run"
  fi
  export STUB_LOG="$case_dir/wineboot.log"
  : >"$STUB_LOG"
  (
    export WINEPREFIX="$user_prefix"
    export PATH="$scratch/bin:$PATH"
    root="$tree"
    source "$source_tree/scripts/lib/build.sh"
    "$step"
    echo "$WINEPREFIX" >"$case_dir/prefix-after"
  )
  check "$step: the user's prefix keeps its files" \
    test "$(cat "$user_prefix/drive_c/their-file" "$user_prefix/system.reg" 2>/dev/null)" = "the user's
the user's"
  check "$step: the user's prefix holds nothing new" \
    test "$(find "$user_prefix" | wc -l)" -eq 4
  check "$step: WINEPREFIX is the scripts' prefix afterwards" \
    test "$(cat "$case_dir/prefix-after")" = "$own_prefix"
  check "$step: the scripts' prefix is there" test -d "$own_prefix/drive_c"
  if [ "$kept" = kept ]; then
    check "$step: an existing prefix of the scripts is kept" \
      test -f "$own_prefix/drive_c/from-an-earlier-run"
    check "$step: wineboot was not run for an existing prefix" \
      test ! -s "$STUB_LOG"
  else
    check "$step: the scripts' prefix is made anew" \
      test ! -e "$own_prefix/drive_c/from-an-earlier-run"
    check "$step: wineboot ran once, in the scripts' prefix" \
      test "$(cat "$STUB_LOG")" = "$own_prefix"
  fi
done <<'CASES'
fresh_wine_prefix stale renewed
fresh_wine_prefix none renewed
existing_wine_prefix stale kept
existing_wine_prefix none renewed
CASES

echo "wine_prefix_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
