#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: the
# native tests, the Java bridge and launcher tests, then the native tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
JOBS=$(nproc 2>/dev/null || echo 2)

# The options are given so that a build/ configured otherwise by hand
# still runs the plain, complete suite.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSTEL_SANITIZE=OFF -DVORSTEL_TESTS=ON \
  -DVORSTEL_KELDA=ON -DVORSTEL_LAUNCHER=ON >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure --no-tests=error -j "$JOBS"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORSTEL_SANITIZE=ON -DVORSTEL_TESTS=ON \
  -DVORSTEL_KELDA=OFF -DVORSTEL_LAUNCHER=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$JOBS" -L native
