#!/usr/bin/env bash
# scripts/test's verdict on a build tree (run_ctest in scripts/lib/build.sh):
# a tree whose tests all pass is green; one with a failed test, a skipped
# test (exit code 77, as the tests that need root give without it) or no
# test at all is not. Each case is a small CTestTestfile.cmake.
#
#   run_ctest_test.sh SOURCE_TREE
set -euo pipefail
source_tree=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orlecta-run-ctest-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
# name | the tests (ctest commands) | expected status | what stderr names
while IFS='|' read -r name tests expected names; do
  tree="$scratch/$name"
  mkdir -p "$tree"
  printf '%b' "$tests" >"$tree/CTestTestfile.cmake"
  status=0
  (work="$scratch" && source "$source_tree/scripts/lib/build.sh" &&
     run_ctest "$tree") >"$tree.out" 2>"$tree.err" || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAILED: $name: status $status, expected $expected" >&2
    cat "$tree.out" "$tree.err" >&2
    failed=$((failed + 1))
  elif [ -n "$names" ] && ! grep -q "skipped tests count as failures: $names" "$tree.err"; then
    echo "FAILED: $name: stderr does not name $names" >&2
    cat "$tree.err" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done <<'CASES'
all_pass|add_test(one true)\nadd_test(two true)\n|0|
one_fails|add_test(one true)\nadd_test(two false)\n|1|
one_skipped|add_test(one true)\nadd_test(needs_root sh -c "exit 77")\nset_tests_properties(needs_root PROPERTIES SKIP_RETURN_CODE 77)\n|1|needs_root
two_skipped|add_test(a sh -c "exit 77")\nset_tests_properties(a PROPERTIES SKIP_RETURN_CODE 77)\nadd_test(b sh -c "exit 77")\nset_tests_properties(b PROPERTIES SKIP_RETURN_CODE 77)\n|1|a b
no_tests||1|
CASES

leftover=$(find "$scratch" -maxdepth 1 -name 'orlecta-ctest.*' | wc -l)
if [ "$leftover" -ne 0 ]; then
  echo "FAILED: run_ctest left $leftover log files" >&2
  failed=$((failed + 1))
else
  passed=$((passed + 1))
fi
echo "run_ctest_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
