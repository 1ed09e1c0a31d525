#!/bin/sh
# The README's minimal C program is examples/minimal.c, word for word, and
# prints what the README says it prints: the state of examples/decay-l1.xml
# (A <-> B with kf 2, kr 1, A(0) 1, B(0) 0) at time 1, where
# A = 1/3 + 2/3 exp(-3 t) and B = 1 - A.
# Arguments: README.md, examples/minimal.c, the program built from it, and
# the model.
readme=$1; source=$2; program=$3; model=$4
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The first C block after the line that announces the program.
awk '/^A minimal program/ { seen = 1; next }
     seen && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$tmp/readme.c"
diff -u "$source" "$tmp/readme.c" >"$tmp/diff" ||
  { fail "the README's program is not $source:"; cat "$tmp/diff"; }

"$program" "$model" >"$tmp/out" 2>"$tmp/err" || fail "the program failed: $(cat "$tmp/err")"
[ -s "$tmp/err" ] && fail "the program logged: $(cat "$tmp/err")"
awk '$1 == "time" { t = $2 } $1 == "A" { a = $2 } $1 == "B" { b = $2 }
     function abs(x) { return x < 0 ? -x : x }
     END {
       want = 1 / 3 + 2 / 3 * exp(-3)
       if (t != 1 || abs(a - want) > 2e-6 || abs(b - (1 - want)) > 2e-6) {
         printf "want time 1, A %.6f, B %.6f\n", want, 1 - want
         exit 1
       }
     }' "$tmp/out" || { fail "the program printed:"; cat "$tmp/out"; }

[ $status -eq 0 ] && echo "README program: ok"
exit $status
