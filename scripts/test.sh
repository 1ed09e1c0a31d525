#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: the
# native tests, the installed package, the command, the Java bridge and
# the launcher; then the native tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the Python package's tests when there
# is one.  Every run goes on after a failure of an earlier one; the last
# line counts the tests of all runs: "N passed, M failed".  The exit
# status is 0 only when nothing failed.
cd "$(dirname "$0")/.." || exit 1
sh scripts/setup.sh core tests bridge launcher python || exit 1
# JOBS=3 sh scripts/test.sh on a shared machine
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0

# adds the tally of a ctest run (its output in $log) to the counts; a run
# that ends without one counts as one failure
count_ctest() {
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo "test.sh: $1 ended without a tally" >&2
    failed=$((failed + 1))
    return
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + t - f))
  failed=$((failed + f))
}

# the same for a pytest run: "3 passed, 1 failed, 2 errors in 0.5s"
count_pytest() {
  line=$(grep -E '[0-9]+ (passed|failed|error)' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo "test.sh: pytest ended without a tally" >&2
    failed=$((failed + 1))
    return
  fi
  p=$(echo "$line" | grep -oE '[0-9]+ passed' | grep -oE '[0-9]+')
  f=$(echo "$line" | grep -oE '[0-9]+ failed' | grep -oE '[0-9]+')
  e=$(echo "$line" | grep -oE '[0-9]+ errors?' | grep -oE '[0-9]+')
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0} + ${e:-0}))
}

# runs "$@", its output both shown and kept in $log
run() {
  ( "$@"; echo $? > "$log.rc" ) 2>&1 | tee "$log"
  rc=$(cat "$log.rc")
  rm -f "$log.rc"
  return "$rc"
}

# The options are given so that a build/ configured otherwise by hand
# still runs the plain, complete suite.
if cmake -S . -B build --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSTEL_SANITIZE=OFF \
  -DVORSTEL_TESTS=ON -DVORSTEL_KELDA=ON -DVORSTEL_LAUNCHER=ON -DVORSTEL_PYTHON=ON >/dev/null &&
  cmake --build build -j "$JOBS"; then
  run ctest --test-dir build --output-on-failure --no-tests=error -j "$JOBS"
  count_ctest "the plain ctest run"
else
  echo "test.sh: the plain build failed" >&2
  failed=$((failed + 1))
fi

if cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORSTEL_SANITIZE=ON -DVORSTEL_TESTS=ON \
  -DVORSTEL_KELDA=OFF -DVORSTEL_LAUNCHER=OFF >/dev/null && cmake --build build-asan -j "$JOBS"; then
  run env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$JOBS" -L native
  count_ctest "the ctest run under the sanitizers"
else
  echo "test.sh: the sanitizer build failed" >&2
  failed=$((failed + 1))
fi

if [ -d python/tests ]; then
  run env PYTHONPATH=build/python /usr/bin/python3 -m pytest -q python/tests
  count_pytest
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
