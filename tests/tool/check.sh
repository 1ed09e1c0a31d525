#!/bin/sh
# Runs the vorstel command on tiny models and checks its output: the time
# course, the sensitivities and the failures a user meets first.
# usage: check.sh VORSTEL DATA_DIR
set -u
VORSTEL=$1
DATA=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# value of column $2 in the last row of CSV file $1 differs from $3 by at most $4
near() {
  awk -F, -v col="$2" -v want="$3" -v tol="$4" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
    { last = $c }
    END { d = last - want; if (d < 0) d = -d; exit !(c && d <= tol) }' "$1"
}

# time course of first-order decay: A(2) = exp(-0.5 * 2)
if "$VORSTEL" -q -t 2 -n 4 "$DATA/sim_decay.xml" > "$out/values.csv"; then
  [ "$(head -1 "$out/values.csv")" = "time,A,cell,k" ] || fail "value header: $(head -1 "$out/values.csv")"
  [ "$(wc -l < "$out/values.csv")" -eq 6 ] || fail "expected 5 rows after the header"
  near "$out/values.csv" A 0.36787944117144233 1e-7 || fail "A(2) is not exp(-1)"
else
  fail "time course run failed"
fi

# numbers are written in their shortest exact form: 0.1, not 0.10000000000000001
if "$VORSTEL" -q -t 1 -n 10 "$DATA/sim_decay.xml" > "$out/values.csv"; then
  times=$(cut -d, -f1 "$out/values.csv" | tr '\n' ' ')
  [ "$times" = "time 0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1 " ] || fail "time column: $times"
else
  fail "time course run failed"
fi

# sensitivities: dA/dk (2) = -2 exp(-1), dA/dcell = 0
for extra in "" "--no-jacobian" "--sens-method staggered"; do
  # shellcheck disable=SC2086
  if "$VORSTEL" -q -s -t 2 -n 4 $extra "$DATA/sim_decay.xml" > "$out/sens.csv"; then
    [ "$(head -1 "$out/sens.csv")" = "time,dA/dcell,dA/dk" ] || fail "sensitivity header ($extra): $(head -1 "$out/sens.csv")"
    near "$out/sens.csv" dA/dk -0.73575888234288467 1e-4 || fail "dA/dk ($extra)"
    near "$out/sens.csv" dA/dcell 0 1e-6 || fail "dA/dcell ($extra)"
  else
    fail "sensitivity run failed ($extra)"
  fi
done

# a stop that an option asked for ends with status 0, a failed run with
# status 1 and a one-line reason
"$VORSTEL" -q --halt-on-event -t 10 -n 5 "$DATA/sim_event.xml" > "$out/halt.csv" 2> /dev/null ||
  fail "halting at an event asked for gave a non-zero status"
[ "$(wc -l < "$out/halt.csv")" -eq 4 ] || fail "halting at the event at 4 should give 3 rows"
"$VORSTEL" -q --steady-state "$DATA/sim_rest.xml" > /dev/null 2>&1 ||
  fail "stopping at a steady state asked for gave a non-zero status"
# the rerun after a convergence failure of the first run stops at a
# steady state as asked: that, not the first run's failure, is the outcome
"$VORSTEL" -q --steady-state -t 4 -n 2 "$DATA/rc-rest_nan_jacobian.xml" > "$out/rerun.csv" 2> "$out/err" ||
  fail "a rerun stopping at a steady state asked for gave a non-zero status: $(tail -1 "$out/err")"
[ "$(wc -l < "$out/rerun.csv")" -eq 3 ] || fail "the rerun at rest should give 2 rows"
if "$VORSTEL" -q -m 1 -t 100 -n 1 "$DATA/sim_decay.xml" > /dev/null 2> "$out/err"; then
  fail "a run beyond its step limit succeeded"
fi
tail -1 "$out/err" | grep -q '^vorstel: .*code -4' || fail "no reason for the failed run: $(tail -1 "$out/err")"

# test-suite cases: a matching case passes; a malformed row of expected
# results fails that case with its reason and the tally still comes
"$VORSTEL" -q --test-case "$DATA/rc-case" "$DATA/rc-badrow" > "$out/cases" 2> "$out/err"
[ $? -eq 1 ] || fail "a failing case should give status 1"
grep -qx 'rc-case pass' "$out/cases" || fail "the matching case did not pass: $(cat "$out/cases")"
grep -q '^rc-badrow fail: values differ (A at t=0.5: expected nan, got 0.7788' "$out/cases" ||
  fail "the malformed case has no reason: $(cat "$out/cases")"
grep -qx 'tally: 1 of 2 cases match the expected results' "$out/cases" || fail "no tally: $(cat "$out/err")"

# with -v every variable that differs is named with its first difference
mkdir "$out/rc-two"
cp "$DATA/rc-case/rc-case-settings.txt" "$out/rc-two/rc-two-settings.txt"
cp "$DATA/rc-case/rc-case-sbml-l2v1.xml" "$out/rc-two/rc-two-sbml-l2v1.xml"
printf 'time,A,k\n0,1,0.5\n0.5,0.7,0.5\n1,0.606530660,0.4\n' > "$out/rc-two/rc-two-results.csv"
"$VORSTEL" -q -v --test-case "$out/rc-two" > "$out/cases" 2> "$out/err"
# (A(0.5) = exp(-0.25) = 0.778800783)
grep -qx 'rc-two fail: A at t=0.5: expected 0.7, got 0.77880078[0-9]*; k at t=1: expected 0.4, got 0.5' "$out/cases" ||
  fail "-v does not name every differing variable: $(cat "$out/cases")"
"$VORSTEL" -q --test-case "$out/rc-two" > "$out/cases" 2> "$out/err"
grep -qx 'rc-two fail: values differ (A at t=0.5: expected 0.7, got 0.77880078[0-9]*)' "$out/cases" ||
  fail "without -v the first difference is not given: $(cat "$out/cases")"

# failures: a missing file ends with status 1 and a reason, a wrong
# command line with status 2
"$VORSTEL" -q "$DATA/no-such-file.xml" > /dev/null 2> "$out/err"
[ $? -eq 1 ] || fail "a missing file should give status 1"
grep -q . "$out/err" || fail "a missing file gave no reason"
"$VORSTEL" --no-such-option "$DATA/sim_decay.xml" > /dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option should give status 2"

# a bad value names its option as the user wrote it; infinite and NaN
# numbers are refused
while read -r opt value name; do
  "$VORSTEL" -q "$opt" "$value" "$DATA/sim_decay.xml" > /dev/null 2> "$out/err"
  [ $? -eq 2 ] || fail "$opt $value should give status 2"
  grep -qx "vorstel: invalid value '$value' for option $name" "$out/err" ||
    fail "$opt $value: $(cat "$out/err")"
done <<EOF2
-t x -t
-t inf -t
-a inf -a
-r nan -r
-n 0 -n
--steps 1.5 --steps
--sens-method bogus --sens-method
EOF2
"$VORSTEL" -q --time=-1 "$DATA/sim_decay.xml" > /dev/null 2> "$out/err"
grep -qx "vorstel: invalid value '-1' for option --time" "$out/err" || fail "--time=-1: $(cat "$out/err")"

# sensitivities of a model without constants: status 1 and that reason
cat > "$out/noconst.xml" <<'EOF2'
<?xml version="1.0" encoding="UTF-8"?>
<sbml xmlns="http://www.sbml.org/sbml/level2" level="2" version="1">
  <model id="noconst">
    <listOfParameters><parameter id="x" value="1" constant="false"/></listOfParameters>
    <listOfRules>
      <rateRule variable="x">
        <math xmlns="http://www.w3.org/1998/Math/MathML"><apply><minus/><ci>x</ci></apply></math>
      </rateRule>
    </listOfRules>
  </model>
</sbml>
EOF2
"$VORSTEL" -q -s "$out/noconst.xml" > /dev/null 2> "$out/err"
[ $? -eq 1 ] || fail "sensitivities without constants should give status 1"
tail -1 "$out/err" | grep -q '^vorstel: the model has no constants' ||
  fail "no reason for the missing sensitivities: $(tail -1 "$out/err")"

exit $status
