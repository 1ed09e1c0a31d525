#!/bin/sh
# Runs the vorstel command on tiny models and checks what it writes and
# its exit status: a table of command lines, each with the status it must
# end with, a condition on its table and a pattern its messages must match.
# usage: check.sh VORSTEL DATA_DIR
set -u
# absolute, since the cases run in a scratch folder
VORSTEL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
DATA=$(cd "$2" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
D=$HERE/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# condition ($2, an awk expression) on the table in file $1 (separator $3):
# hdr is the header line, rows the number of rows, v["id"] the last row's
# value of column id, times the time column joined by blanks, and
# near(x, want, tol) compares numbers
holds() {
  awk -F"$3" "
    function abs(x) { return x < 0 ? -x : x }
    function near(x, want, tol) { return x != \"\" && abs(x - want) <= tol }
    NR == 1 { hdr = \$0; for (i = 1; i <= NF; i++) name[i] = \$i; next }
    { rows++; times = times (rows > 1 ? \" \" : \"\") \$1; for (i = 1; i <= NF; i++) v[name[i]] = \$i }
    END { exit !($2) }" "$1"
}

# One case a line: name | arguments (shell words; $D is this folder's data,
# $DATA the shared fixtures, $work a scratch folder) | exit status |
# condition on standard output ("-": none; "empty": nothing written) |
# extended regular expression that standard error must match ("-": any,
# "empty": nothing written).  Analytic values: in twocomp.xml
# [S] = exp(-k t) with k = 0.5 in a compartment of size 2, the amount is
# twice that and the rate of R is 2 k [S]; production.xml rises to 2.
run_table() {
  while IFS='|' read -r name args want cond errpat; do
    case $name in '' | '#'*) continue ;; esac
    eval "set -- $args"
    (cd "$work" && "$VORSTEL" "$@" > "$work/stdout" 2> "$work/stderr" < "$D/twocomp.xml")
    rc=$?
    [ "$rc" -eq "$want" ] || fail "$name: exit status $rc, not $want: $(head -3 "$work/stderr")"
    case $cond in
    -) ;;
    empty) [ -s "$work/stdout" ] && fail "$name: wrote to standard output: $(head -2 "$work/stdout")" ;;
    *) holds "$work/stdout" "$cond" , || fail "$name: $cond does not hold for: $(head -4 "$work/stdout")" ;;
    esac
    case $errpat in
    -) ;;
    empty) [ -s "$work/stderr" ] && fail "$name: messages: $(head -3 "$work/stderr")" ;;
    *) grep -Eq "$errpat" "$work/stderr" || fail "$name: no message matching /$errpat/ in: $(head -3 "$work/stderr")" ;;
    esac
  done
}

run_table <<'EOF'
# columns: the time and what changes, species as concentrations or amounts
default columns|-t 2 -n 4 $D/twocomp.xml|0|hdr == "time,[S],H,y" && rows == 5 && near(v["[S]"], exp(-1), 1e-7) && near(v["y"], 2 * exp(-1), 1e-7)|empty
amounts in a compartment of size 2|--amounts -t 2 -n 4 $D/twocomp.xml|0|hdr == "time,S,H,y" && near(v["S"], 2 * exp(-1), 1e-7)|empty
a fast reaction at its equilibrium|-t 5 -n 1 $D/fast.xml|0|near(v["[A]"], exp(-1) / 3, 1e-7) && near(v["[B]"], 2 * exp(-1) / 3, 1e-7)|empty
selected ids and a reaction rate|--select S,R,k,c -t 2 -n 4 $D/twocomp.xml|0|hdr == "time,[S],R,k,c" && near(v["R"], 2 * 0.5 * exp(-1), 1e-7) && v["k"] == 0.5 && v["c"] == 2|empty
selected in header form|--select 'time,[S],y' -t 2 -n 1 $D/twocomp.xml|0|hdr == "time,[S],y"|empty
selected amounts|--amounts --select S,c -t 2 -n 1 $D/twocomp.xml|0|hdr == "time,S,c" && near(v["S"], 2 * exp(-1), 1e-7)|empty
every row a header's width|-t 1 -n 10 $D/twocomp.xml|0|times == "0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1"|empty
# events: the dose of dosing.xml is due when [drug] = 5 exp(-0.3 t) falls
# to 1, at ln(5)/0.3; then [drug](10) = 5 exp(-0.3 (10 - ln(5)/0.3)), on
# every output grid.  Checked at the outputs only, it fires at 6.67 of -n 6.
events located exactly|-t 10 -n 6 --select drug $HERE/../../examples/dosing.xml|0|near(v["[drug]"], 5 * exp(-0.3 * 10 + log(5)), 1e-6)|empty
events located exactly on a fine grid|-t 10 -n 300 --select drug $HERE/../../examples/dosing.xml|0|near(v["[drug]"], 5 * exp(-0.3 * 10 + log(5)), 1e-6)|empty
events at the outputs|--events-at-outputs -t 10 -n 6 --select drug $HERE/../../examples/dosing.xml|0|near(v["[drug]"], (5 * exp(-2) + 4) * exp(-1), 1e-6)|warning 10001
# the run
set a parameter|--set k=1 -t 2 -n 4 $D/twocomp.xml|0|near(v["[S]"], exp(-2), 1e-7)|empty
set an initial concentration|--set S=3 -t 2 -n 4 $D/twocomp.xml|0|near(v["[S]"], 3 * exp(-1), 1e-7)|empty
set an initial amount|--amounts --set S=3 -t 2 -n 4 $D/twocomp.xml|0|near(v["S"], 3 * exp(-1), 1e-7)|empty
set a compartment size|--amounts --set c=4 -t 2 -n 4 $D/twocomp.xml|0|near(v["S"], 4 * exp(-1), 1e-7)|empty
set twice, the last wins|--set k=3 --set k=1 -t 2 -n 4 $D/twocomp.xml|0|near(v["[S]"], exp(-2), 1e-7)|empty
# initial.xml: X(0) = q = 2 p and S(0) = dose by initial assignments,
# both decaying with k = 0.5; a value set is read by those assignments
the file's initial assignments|-t 2 -n 4 $D/initial.xml|0|near(v["[X]"], 2 * exp(-1), 1e-7) && near(v["[S]"], 3 * exp(-1), 1e-7)|empty
set a value an initial assignment reads|--set p=10 -t 2 -n 4 $D/initial.xml|0|near(v["[X]"], 20 * exp(-1), 1e-6) && near(v["[S]"], 3 * exp(-1), 1e-7)|empty
set the dose an initial assignment reads|--set dose=7 -t 2 -n 4 $D/initial.xml|0|near(v["[S]"], 7 * exp(-1), 1e-7) && near(v["[X]"], 2 * exp(-1), 1e-7)|empty
set a value given by an initial assignment|--set q=5 --set p=10 -t 2 -n 4 $D/initial.xml|0|near(v["[X]"], 5 * exp(-1), 1e-7)|empty
explicit output times|--times 0.5,1,3 $D/twocomp.xml|0|times == "0 0.5 1 3" && near(v["[S]"], exp(-1.5), 1e-7)|empty
a later start|--start 1 -t 3 -n 2 $D/twocomp.xml|0|times == "1 2 3" && near(v["[S]"], exp(-1), 1e-7)|empty
a start with output times|--start 0.25 --times 1.25 $D/twocomp.xml|0|times == "0.25 1.25" && near(v["[S]"], exp(-0.5), 1e-7)|empty
steady state as one row|--steady-state -t 100 $D/production.xml|0|hdr == "time,[X]" && rows == 1 && v["time"] > 5 && v["time"] < 100 && near(v["[X]"], 2, 1e-3)|empty
no steady state in time|--steady-state -t 0.1 $D/production.xml|1|empty|^vorstel: no steady state was found by time 0.1$
halting at an event|--halt-on-event -t 10 -n 5 $DATA/sim_event.xml|0|rows == 3 && v["time"] == 3.5|empty
halting at an event checked at the outputs|--events-at-outputs --halt-on-event -t 10 -n 5 $DATA/sim_event.xml|0|rows == 3 && v["time"] == 4|^vorstel: .*warning 10001
halting at an event, quiet|-q --halt-on-event -t 10 -n 5 $DATA/sim_event.xml|0|rows == 3|empty
# output
model from standard input|-t 2 -n 4 -|0|hdr == "time,[S],H,y" && near(v["[S]"], exp(-1), 1e-7)|empty
into a CSV file|-o $work/out.csv -t 2 -n 4 $D/twocomp.xml|0|empty|empty
into a TSV file|-o $work/out.tsv -t 2 -n 4 $D/twocomp.xml|0|empty|empty
sensitivities of what is selected|-s --select S -t 2 -n 4 $D/twocomp.xml|0|hdr == "time,dS/dc,dS/dk" && near(v["dS/dk"], -2 * exp(-1), 1e-4)|empty
progress when asked|--progress -t 2 -n 20 $D/twocomp.xml|0|rows == 21 && hdr !~ /vorstel/|^vorstel: time 2 of 2 \(100%\)
# the model and the messages
summary|--summary $D/twocomp.xml|0|-|empty
summary with a value set|--summary --set k=2 $D/twocomp.xml|0|-|empty
a run of terms that add up and cancel|-t 2 -n 2 $D/autocat.xml|0|hdr == "time,[A],[B]" && near(v["[A]"], exp(1), 1e-6) && v["[B]"] == 3|empty
print the reduced model|-p $D/twocomp.xml|0|-|empty
no unit warnings by default|--events-at-outputs -t 1 -n 1 $DATA/sim_event.xml|0|-|^vorstel: [^ ]*sim_event.xml: warning 10001
without libsbml's checks|--no-validate -t 2 -n 4 $D/twocomp.xml|0|near(v["[S]"], exp(-1), 1e-7)|empty
checks excluding each other|--no-validate --check-units $D/twocomp.xml|2|empty|^vorstel: --check-units and --no-validate exclude each other$
unit checks when asked|--check-units -t 1 -n 1 $D/twocomp.xml|0|-|twocomp.xml: warning (99505|80701): line [0-9]+: 
verbose shows the statistics|-v -t 1 -n 1 $D/twocomp.xml|0|-|.
version|--version|0|-|empty
# wrong command lines: status 2 and what is wrong
unknown id to set|--set nosuch=1 $D/twocomp.xml|2|empty|^vorstel: --set nosuch: the model has no compartment, species or parameter 'nosuch'$
unknown id to set, with the summary|--summary --set nosuch=1 $D/twocomp.xml|2|empty|^vorstel: --set nosuch: the model has no compartment, species or parameter 'nosuch'$
not a number to set|--set k=fast $D/twocomp.xml|2|empty|^vorstel: invalid value 'k=fast' for option --set \(give ID=NUMBER\)$
set without a value|--set k $D/twocomp.xml|2|empty|^vorstel: invalid value 'k' for option --set \(give ID=NUMBER\)$
set an assigned variable|--set y=1 $D/twocomp.xml|2|empty|^vorstel: --set y: 'y' is given by an assignment rule
unknown id to select|--select S,nosuch $D/twocomp.xml|2|empty|^vorstel: --select: 'nosuch' is not a species, compartment, parameter or reaction of the model$
decreasing output times|--times 1,0.5 $D/twocomp.xml|2|empty|^vorstel: invalid value '1,0.5' for option --times \(give increasing numbers separated by commas\)$
output times before the start|--start 2 --times 1,3 $D/twocomp.xml|2|empty|^vorstel: --times: every output time must come after the start time$
end before the start|--start 5 -t 2 $D/twocomp.xml|2|empty|^vorstel: -t: the end time must come after the start time$
two model files|$D/twocomp.xml $D/production.xml|2|empty|^vorstel: give exactly one model file$
output times before time 0|--start -2 -t 1 -n 2 $D/twocomp.xml|2|empty|^vorstel: output time -0.5 is not after time 0
output steps too short for a double|-t 1e-308 -n 3 $D/twocomp.xml|2|empty|^vorstel: output time 3.3+e-309 is too close to time 0
output times that round to one|--start 1 -t 1.0000000000000002 -n 10 $D/twocomp.xml|2|empty|^vorstel: output times 1 and 1 are too close together
# models that cannot be run: status 1 and the file named
missing file|$D/no-such-file.xml|1|empty|^vorstel: cannot open '[^']*no-such-file.xml': No such file or directory$
not XML|$DATA/sbml_notxml.xml|1|empty|^vorstel: [^ ]*sbml_notxml.xml: error [0-9]+: line [0-9]+: 
summary of a missing file|--summary $D/no-such-file.xml|1|empty|^vorstel: cannot open 
refused by the engine|$D/algebraic.xml|1|empty|^vorstel: [^ ]*algebraic.xml: error 10002: The algebraic rule 2 of the model has no solution next to the start values: Newton's method for 0 = .* does not converge
summary says why it is refused|--summary $D/algebraic.xml|1|-|empty
summary of a model that cannot run|--summary $DATA/data_undefined.xml|1|-|empty
summary of a model run with an approximation|--summary $D/switch.xml|0|-|empty
a rate the Jacobian cannot take, approximated|-t 2 -n 4 $D/switch.xml|0|times == "0 0.5 1 1.5 2" && near(v["x"], 1, 1e-6)|warning 10005: 1 entries of the Jacobian
a rate that is not a number, named|-t 1 -n 1 $D/novalue.xml|1|-|warning 20003: The rate of x is nan at the start
unwritable output|-o $work/no/such/dir/out.csv $D/twocomp.xml|1|empty|^vorstel: cannot write '
EOF

# the files written: the same table as on standard output, as CSV and TSV
"$VORSTEL" -t 2 -n 4 "$D/twocomp.xml" > "$work/expected.csv"
cmp -s "$work/out.csv" "$work/expected.csv" || fail "-o FILE.csv differs from standard output"
tr ',' '\t' < "$work/expected.csv" | cmp -s "$work/out.tsv" - || fail "-o FILE.tsv is not the table with tabs"
# numbers are written so that they read back as the same double
holds "$work/out.tsv" 'hdr == "time\t[S]\tH\ty" && rows == 5' '\t' || fail "the TSV file: $(head -2 "$work/out.tsv")"

# the summary, the way a modeller reads it
"$VORSTEL" --summary "$D/twocomp.xml" > "$work/summary" 2>&1
for line in '  c: size 2' \
  '  S in c: initial concentration 1; value is a concentration in mole/litre' \
  '  H in c: initial amount 3; value is an amount in mole' \
  '  k = 0.5' '  R: S -> (nothing)' '      rate = k * S * c' '  y = 2 * S' \
  '  d[S]/dt = -(k * S)'; do
  grep -qxF "$line" "$work/summary" || fail "the summary has no line '$line': $(cat "$work/summary")"
done
# a stoichiometry without a value is shown by its id, which gives it one
"$VORSTEL" --summary "$D/stoich_id.xml" > "$work/summary" 2>&1
grep -qxF '  R: S -> n P' "$work/summary" || fail "the summary does not name the stoichiometry n: $(cat "$work/summary")"
# the summary shows the values --set gives
"$VORSTEL" --summary --set k=2 --set S=4 "$D/twocomp.xml" > "$work/summary" 2>&1
grep -qxF '  k = 2' "$work/summary" && grep -qxF '  S in c: initial concentration 4; value is a concentration in mole/litre' "$work/summary" ||
  fail "the summary does not show the values set: $(cat "$work/summary")"
# a model the engine takes as it is has no notes, also when the options
# make the engine say what it leaves out on request
"$VORSTEL" --summary --no-jacobian "$D/twocomp.xml" > "$work/summary" 2>&1
if grep -q 'what the engine does not take' "$work/summary" || ! grep -q '^what the engine integrates' "$work/summary"; then
  fail "notes in the summary of a model taken as it is: $(cat "$work/summary")"
fi
"$VORSTEL" --summary "$HERE/../../examples/decay-l1.xml" | head -1 | grep -q '(SBML Level 1 Version 2, read as Level 2 Version 1)$' ||
  fail "the summary of a Level 1 model does not say so: $("$VORSTEL" --summary "$HERE/../../examples/decay-l1.xml" | head -1)"
"$VORSTEL" --summary "$D/fast.xml" > "$work/summary" 2>&1
grep -qxF '  bind: A <-> B (fast: at equilibrium)' "$work/summary" || fail "the summary does not mark the fast reaction: $(cat "$work/summary")"
"$VORSTEL" --summary "$D/algebraic.xml" > "$work/summary" 2>&1
grep -qxF '  0 = pow(x, 2) + pow(y, 2) + 1 (algebraic)' "$work/summary" || fail "the summary has no algebraic rule"
grep -qx 'the engine cannot take this model:' "$work/summary" || fail "the summary does not say the model is refused"
grep -q '^  error 10002: ' "$work/summary" || fail "the summary does not say why: $(cat "$work/summary")"
# what only setting up the integrator finds: a function it cannot evaluate
# (no run possible), a rate it cannot differentiate (approximated)
"$VORSTEL" --summary "$DATA/data_undefined.xml" > "$work/summary" 2>&1
grep -qx 'the engine cannot run this model:' "$work/summary" && grep -q '^  fatal error 20105: .*nosuch' "$work/summary" ||
  fail "the summary does not say the undefined function stops the run: $(cat "$work/summary")"
"$VORSTEL" --summary "$D/switch.xml" > "$work/summary" 2>&1
grep -qx 'what the engine does not take as written:' "$work/summary" &&
  [ "$(grep -c '^  warning 10005: 1 entries of the Jacobian' "$work/summary")" -eq 1 ] ||
  fail "the summary does not say, once, that a Jacobian entry is approximated: $(cat "$work/summary")"
# the reduced ODEs without the compartment that every reaction term carries
"$VORSTEL" -p "$HERE/../../examples/enzyme.xml" > "$work/print"
grep -qx 'dP/dt = kcat \* ES' "$work/print" || fail "-p does not simplify: $(cat "$work/print")"
# like terms added up: a reactant's and a product's term of one reaction,
# the same product of a model's two reactions, terms that cancel
"$VORSTEL" -p "$D/autocat.xml" > "$work/print"
grep -qxF 'dA/dt = k * A' "$work/print" ||
  fail "-p does not add up like terms: $(cat "$work/print")"
grep -qxF 'dB/dt = 0' "$work/print" || fail "-p does not cancel terms: $(cat "$work/print")"
"$VORSTEL" -q -p "$HERE/../../examples/brusselator.xml" > "$work/print"
grep -qxF 'dX/dt = k1 * A + k2 * X * X * Y - k3 * B * X - k4 * X' "$work/print" ||
  fail "-p does not add up the brusselator's like terms: $(cat "$work/print")"

# the version line
"$VORSTEL" --version | grep -Eqx 'vorstel [0-9]+\.[0-9]+\.[0-9]+ \(libsbml [0-9.]+, SUNDIALS [0-9.]+\)' ||
  fail "--version: $("$VORSTEL" --version)"

# sensitivities: dA/dk (2) = -2 exp(-1), dA/dcell = 0
for extra in "" "--no-jacobian" "--sens-method staggered"; do
  # shellcheck disable=SC2086
  if "$VORSTEL" -q -s -t 2 -n 4 $extra "$DATA/sim_decay.xml" > "$work/sens.csv"; then
    holds "$work/sens.csv" 'hdr == "time,dA/dcell,dA/dk" && near(v["dA/dk"], -0.73575888234288467, 1e-4) && near(v["dA/dcell"], 0, 1e-6)' , ||
      fail "sensitivities ($extra): $(cat "$work/sens.csv")"
  else
    fail "sensitivity run failed ($extra)"
  fi
done

# a stop that an option asked for ends with status 0, a failed run with
# status 1 and a one-line reason
"$VORSTEL" -q --steady-state "$DATA/sim_rest.xml" > /dev/null 2>&1 ||
  fail "stopping at a steady state asked for gave a non-zero status"
# the rerun after a convergence failure of the first run stops at a
# steady state as asked: that, not the first run's failure, is the outcome
"$VORSTEL" -q --steady-state -t 4 -n 2 "$DATA/rc-rest_nan_jacobian.xml" > "$work/rerun.csv" 2> "$work/err" ||
  fail "a rerun stopping at a steady state asked for gave a non-zero status: $(tail -1 "$work/err")"
holds "$work/rerun.csv" 'rows == 1 && v["time"] == 2' , || fail "the rerun at rest should give its one row at 2: $(cat "$work/rerun.csv")"
if "$VORSTEL" -q -m 1 -t 100 -n 1 "$DATA/sim_decay.xml" > /dev/null 2> "$work/err"; then
  fail "a run beyond its step limit succeeded"
fi
tail -1 "$work/err" | grep -q '^vorstel: .*code -4' || fail "no reason for the failed run: $(tail -1 "$work/err")"

# test-suite cases: a matching case passes; a malformed row of expected
# results fails that case with its reason and the tally still comes
"$VORSTEL" -q --test-case "$DATA/rc-case" "$DATA/rc-badrow" > "$work/cases" 2> "$work/err"
[ $? -eq 1 ] || fail "a failing case should give status 1"
grep -qx 'rc-case pass' "$work/cases" || fail "the matching case did not pass: $(cat "$work/cases")"
grep -q '^rc-badrow fail: values differ (A at t=0.5: expected nan, got 0.7788' "$work/cases" ||
  fail "the malformed case has no reason: $(cat "$work/cases")"
grep -qx 'tally: 1 of 2 cases match the expected results' "$work/cases" || fail "no tally: $(cat "$work/err")"

# with -v every variable that differs is named with its first difference
mkdir "$work/rc-two"
cp "$DATA/rc-case/rc-case-settings.txt" "$work/rc-two/rc-two-settings.txt"
cp "$DATA/rc-case/rc-case-sbml-l2v1.xml" "$work/rc-two/rc-two-sbml-l2v1.xml"
printf 'time,A,k\n0,1,0.5\n0.5,0.7,0.5\n1,0.606530660,0.4\n' > "$work/rc-two/rc-two-results.csv"
"$VORSTEL" -q -v --test-case "$work/rc-two" > "$work/cases" 2> "$work/err"
# (A(0.5) = exp(-0.25) = 0.778800783)
grep -qx 'rc-two fail: A at t=0.5: expected 0.7, got 0.77880078[0-9]*; k at t=1: expected 0.4, got 0.5' "$work/cases" ||
  fail "-v does not name every differing variable: $(cat "$work/cases")"
"$VORSTEL" -q --test-case "$work/rc-two" > "$work/cases" 2> "$work/err"
grep -qx 'rc-two fail: values differ (A at t=0.5: expected 0.7, got 0.77880078[0-9]*)' "$work/cases" ||
  fail "without -v the first difference is not given: $(cat "$work/cases")"

# a variable the settings list but the expected table leaves out fails the
# case instead of going unchecked
mkdir "$work/rc-short"
sed 's/^variables: A$/variables: A, k/' "$DATA/rc-case/rc-case-settings.txt" > "$work/rc-short/rc-short-settings.txt"
cp "$DATA/rc-case/rc-case-sbml-l2v1.xml" "$work/rc-short/rc-short-sbml-l2v1.xml"
cp "$DATA/rc-case/rc-case-results.csv" "$work/rc-short/rc-short-results.csv"
"$VORSTEL" -q --test-case "$work/rc-short" > "$work/cases" 2> "$work/err"
[ $? -eq 1 ] || fail "a case whose table lacks a listed variable should give status 1"
grep -qx 'rc-short fail: variable k is not in the expected results' "$work/cases" ||
  fail "a listed variable missing from the table was not reported: $(cat "$work/cases")"

# a duration the settings refuse fails the case with the reason, for an
# infinite one and one too short to step by alike
for duration in inf 1e-310; do
  rm -rf "$work/rc-dur" && mkdir "$work/rc-dur"
  sed "s/^duration: .*/duration: $duration/" "$DATA/rc-case/rc-case-settings.txt" > "$work/rc-dur/rc-dur-settings.txt"
  cp "$DATA/rc-case/rc-case-sbml-l2v1.xml" "$work/rc-dur/rc-dur-sbml-l2v1.xml"
  cp "$DATA/rc-case/rc-case-results.csv" "$work/rc-dur/rc-dur-results.csv"
  "$VORSTEL" -q --test-case "$work/rc-dur" > "$work/cases" 2> "$work/err"
  [ $? -eq 1 ] || fail "a case with duration $duration should give status 1, not $?"
  grep -q "^rc-dur fail: settings refused: 10100 .*not $duration\$" "$work/cases" ||
    fail "a case with duration $duration has no reason: $(cat "$work/cases")"
done

# an unknown option: status 2
"$VORSTEL" --no-such-option "$DATA/sim_decay.xml" > /dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option should give status 2"

# a bad value names its option as the user wrote it; infinite and NaN
# numbers are refused
while read -r opt value name; do
  "$VORSTEL" -q "$opt" "$value" "$DATA/sim_decay.xml" > /dev/null 2> "$work/err"
  [ $? -eq 2 ] || fail "$opt $value should give status 2"
  grep -qx "vorstel: invalid value '$value' for option $name" "$work/err" ||
    fail "$opt $value: $(cat "$work/err")"
done <<EOF2
-t x -t
-t inf -t
-a inf -a
-r nan -r
-n 0 -n
--steps 1.5 --steps
--sens-method bogus --sens-method
--start nan --start
--select , --select
EOF2
"$VORSTEL" -q --times 1,x "$DATA/sim_decay.xml" > /dev/null 2> "$work/err"
grep -qx "vorstel: invalid value '1,x' for option --times (give increasing numbers separated by commas)" "$work/err" ||
  fail "--times 1,x: $(cat "$work/err")"
"$VORSTEL" -q --time=-1 "$DATA/sim_decay.xml" > /dev/null 2> "$work/err"
grep -qx "vorstel: invalid value '-1' for option --time" "$work/err" || fail "--time=-1: $(cat "$work/err")"

# a document nested deeper than libsbml's reader survives is refused
# before it is read, in annotations and notes as in math
for part in annotation notes; do
  awk -v part=$part 'BEGIN {
    print "<?xml version=\"1.0\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" version=\"4\"><model id=\"m\">"
    if (part == "notes") { op = "<div>"; cl = "</div>"; print "<notes><body xmlns=\"http://www.w3.org/1999/xhtml\">" }
    else { op = "<b>"; cl = "</b>"; print "<annotation><a xmlns=\"urn:x\">" }
    for (i = 0; i < 20000; i++) printf "%s", op
    for (i = 0; i < 20000; i++) printf "%s", cl
    print (part == "notes" ? "</body></notes>" : "</a></annotation>") "</model></sbml>" }' > "$work/deep.xml"
  "$VORSTEL" -q "$work/deep.xml" > /dev/null 2> "$work/err"
  [ $? -eq 1 ] || fail "a file nested 20000 deep in its $part: status $?, not 1"
  grep -q "error 10008: SBML file '.*deep.xml' is nested more than [0-9]* elements deep" "$work/err" ||
    fail "a file nested 20000 deep in its $part: $(head -3 "$work/err")"
  "$VORSTEL" -q - < "$work/deep.xml" > /dev/null 2> "$work/err"
  grep -q "error 10008: SBML standard input is nested more than" "$work/err" ||
    fail "standard input nested 20000 deep in its $part: $(head -3 "$work/err")"
done

# a chain of 41 functions calling one another is refused before libsbml's
# checks, which would take time growing with its fifth power
awk 'BEGIN {
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" version=\"4\"><model id=\"m\"><listOfFunctionDefinitions>"
  for (i = 0; i <= 40; i++) {
    body = i == 0 ? "<ci>a</ci>" : "<apply><plus/><apply><ci>f" (i - 1) "</ci><ci>a</ci></apply><cn>1</cn></apply>"
    print "<functionDefinition id=\"f" i "\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><lambda><bvar><ci>a</ci></bvar>" body "</lambda></math></functionDefinition>"
  }
  print "</listOfFunctionDefinitions></model></sbml>" }' > "$work/chain.xml"
"$VORSTEL" -q "$work/chain.xml" > /dev/null 2> "$work/err"
[ $? -eq 1 ] && grep -q "error 10031: function 'f40' starts a chain of more than 40 functions" "$work/err" ||
  fail "a chain of 41 functions: $(head -3 "$work/err")"

# sensitivities of a model without constants: status 1 and that reason
cat > "$work/noconst.xml" <<'EOF2'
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
"$VORSTEL" -q -s "$work/noconst.xml" > /dev/null 2> "$work/err"
[ $? -eq 1 ] || fail "sensitivities without constants should give status 1"
tail -1 "$work/err" | grep -q '^vorstel: the model has no constants' ||
  fail "no reason for the missing sensitivities: $(tail -1 "$work/err")"

exit $status
