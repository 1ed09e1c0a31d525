#!/bin/sh
# Every example model simulates: exit status 0, a header and one row per
# output time, and nothing on standard error but the library's own warning
# about events (a unit problem in an example shows up here first); then
# each time course is checked against what its chemistry says.
vorstel=$1
examples=$2
status=0
err=$(mktemp)
for model in "$examples"/*.xml; do
  out=$("$vorstel" -t 10 -n 5 "$model" 2>"$err")
  rc=$?
  rows=$(printf '%s\n' "$out" | grep -c '^[0-9]')
  noise=$(grep -E '^vorstel: .*: (fatal error|error|warning) -?[0-9]+: ' "$err" | grep -vE ': warning 10001: ')
  if [ $rc -ne 0 ] || [ "$rows" -ne 6 ] || [ -n "$noise" ]; then
    echo "FAIL $model: exit $rc, $rows rows"
    cat "$err"
    status=1
  else
    echo "ok   $model"
  fi
done

# The time courses are what the chemistry says: checks on columns by name
# (awk program $3 sees v["id"] for each row after the header; a species
# concentration is headed [id]).
course() {
  "$vorstel" -q $2 "$examples/$1" 2>/dev/null | awk -F, "
    NR == 1 { for (i = 1; i <= NF; i++) name[i] = \$i; next }
    { for (i = 1; i <= NF; i++) v[name[i]] = \$i }
    $3" || { echo "FAIL $1: $4"; status=1; }
}
# enzyme: S falls, P rises, E+ES and S+ES+P are conserved
course enzyme.xml "-t 10 -n 20" '
  function abs(x) { return x < 0 ? -x : x }
  NR > 2 && (v["[S]"] > s || v["[P]"] < p) { bad = 1 }
  abs(v["[E]"] + v["[ES]"] - 1) > 1e-9 || abs(v["[S]"] + v["[ES]"] + v["[P]"] - 10) > 1e-8 { bad = 1 }
  { s = v["[S]"]; p = v["[P]"] }
  END { exit bad || NR != 22 }' "S, P or the conserved sums"
# brusselator (b > 1 + a^2): X keeps oscillating, a peak above 2 every
# period of about 7
course brusselator.xml "-t 30 -n 300" '
  NR > 3 && x1 > x0 && x1 > v["[X]"] && x1 > 2 { peaks++ }
  { x0 = x1; x1 = v["[X]"] }
  END { exit peaks < 3 }' "X does not oscillate"
# dosing: drug = 5 exp(-0.3 t) falls below 1 at t = 5.36; the event fires
# at the next output time, 5.4, when triggers are checked at output times,
# and adds the dose 4
course dosing.xml "--events-at-outputs -t 10 -n 100" '
  function abs(x) { return x < 0 ? -x : x }
  v["given"] == 9 && !fired { fired = 1; t = v["time"]; d = v["[drug]"] }
  END { exit !(t == 5.4 && abs(d - (5 * exp(-0.3 * 5.4) + 4)) < 1e-6) }' "the event did not fire at 5.4"
# decay-l1: A <-> B with kf 2, kr 1: A = 1/3 + 2/3 exp(-3 t)
course decay-l1.xml "-t 2 -n 4" '
  function abs(x) { return x < 0 ? -x : x }
  abs(v["[A]"] - (1/3 + 2/3 * exp(-3 * v["time"]))) > 1e-7 || abs(v["[A]"] + v["[B]"] - 1) > 1e-9 { bad = 1 }
  END { exit bad }' "A is not 1/3 + 2/3 exp(-3t)"

rm -f "$err"
exit $status
