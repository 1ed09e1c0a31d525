#!/bin/sh
# Installs what the library and the command need (only that: no test,
# Java, Windows or Python tools), builds the vorstel command and simulates an
# example model, printing its time course as CSV.  Any arguments replace
# the default ones, e.g.:  sh scripts/example.sh -t 50 examples/brusselator.xml
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh core
if [ -f build/CMakeCache.txt ]; then
  # a build/ made before keeps its own choices (the tests' one, say)
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSTEL_TESTS=OFF \
    -DVORSTEL_KELDA=OFF -DVORSTEL_LAUNCHER=OFF -DVORSTEL_PYTHON=OFF >/dev/null
fi
cmake --build build -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target vorstel >/dev/null
if [ $# -eq 0 ]; then
  set -- -t 20 -n 20 examples/enzyme.xml
fi
exec build/tools/vorstel "$@"
