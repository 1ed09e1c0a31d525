#!/bin/sh
# The layer check on a small tree that holds two upward includes (one of
# an internal header, one of a public header), a run file below the
# engine that includes the engine's header, and a run file that uses the
# SBML model (with the formula trees' functions and names in comments
# beside it), among allowed ones (the engine's own file includes the
# engine's header too): it must fail and name exactly those four.
# Usage: seen.sh CHECK_SH FIXTURE_DIR
out=$(sh "$1" "$2" 2>&1) && { echo "the check passed a tree with upward includes"; exit 1; }
want="$2/base/low.cpp:2: base includes run/events.h, a layer above it
$2/model/mid.cpp:4: model includes vorstel/cvodedata.h, a layer above it
$2/run/low.cpp:3: low.cpp, below the engine, includes vorstel/cvodeSolver.h
$2/run/readsModel.cpp:5: the run uses the SBML model (Model_t)"
[ "$out" = "$want" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$want" "$out"; exit 1; }
echo "layers_seen: the three includes and the use of the model named, nothing else"
