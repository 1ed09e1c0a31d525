#!/bin/sh
# Installs what is missing, builds the vorstel command and simulates an
# example model, printing its time course as CSV.  Any arguments replace
# the default ones, e.g.:  sh scripts/example.sh -t 50 examples/brusselator.xml
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vorstel >/dev/null
if [ $# -eq 0 ]; then
  set -- -t 20 -n 20 examples/enzyme.xml
fi
exec build/tools/vorstel "$@"
