#!/bin/sh
# The layer check on a small tree that holds two upward includes (one of
# an internal header, one of a public header) and a run file below the
# engine that includes the engine's header, among allowed ones (the
# engine's own file includes it too): it must fail and name exactly those
# three.  Usage: seen.sh CHECK_SH FIXTURE_DIR
out=$(sh "$1" "$2" 2>&1) && { echo "the check passed a tree with upward includes"; exit 1; }
want="$2/base/low.cpp:2: base includes run/events.h, a layer above it
$2/model/mid.cpp:4: model includes vorstel/cvodedata.h, a layer above it
$2/run/low.cpp:3: low.cpp, below the engine, includes vorstel/cvodeSolver.h"
[ "$out" = "$want" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$want" "$out"; exit 1; }
echo "layers_seen: the three includes named, nothing else"
