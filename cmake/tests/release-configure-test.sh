#!/usr/bin/env bash
# A release tree (BUILD_TESTING=OFF, the switch packagers use) builds the programs a player gets and
# nothing of the suites: no test program, test helper or benchmark in the default build, no test
# for ctest. Only configured, never built: the check costs one configure run.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${QM_TEST_TMP:-${TMPDIR:-/tmp}}/qm-release-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  exit 1
}
# Every program the default build links, by its file name.
ninja -C "$work/build" -t commands all | grep -o ' -o [^ ]*' | sed 's|^ -o ||; s|.*/||' |
  grep -v '\.\(o\|gch\|pch\|a\)$' | sort -u >"$work/programs"

status=0
for wanted in launcher qm-game-guard; do
  if ! grep -qx "$wanted" "$work/programs"; then
    echo "the release build lacks $wanted"
    status=1
  fi
done
# Suites end in _test or _tests, helpers carry "test" or "fake" in their names, benchmarks "bench".
if grep -i 'test\|fake\|flood\|bench\|probe\|contact_sheet' "$work/programs"; then
  echo "the release build makes the programs above, which only the suites use"
  status=1
fi
# Nor does it compile a suite's sources or its harness for a library of its own.
if ninja -C "$work/build" -t commands all | grep -o ' -o [^ ]*\.o' | grep '_test\.\|_tests\.\|harness'; then
  echo "the release build compiles the suites' files above"
  status=1
fi
tests=$(ctest --test-dir "$work/build" -N | sed -n 's/^Total Tests: //p')
if [ "${tests:-0}" != 0 ]; then
  echo "ctest lists $tests tests in the release tree"
  status=1
fi
exit $status
