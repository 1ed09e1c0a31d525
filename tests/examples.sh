#!/bin/sh
# Every example model simulates: exit status 0, a header and one row per
# output time, and nothing on standard error but the library's own warning
# about events (a unit problem in an example shows up here first).
vorstel=$1
examples=$2
status=0
err=$(mktemp)
for model in "$examples"/*.xml; do
  out=$("$vorstel" -t 10 -n 5 "$model" 2>"$err")
  rc=$?
  rows=$(printf '%s\n' "$out" | grep -c '^[0-9]')
  noise=$(grep -E '^ *(Fatal|Error|Warning)' "$err" | grep -vE 'Warning[[:space:]]+10001[[:space:]]')
  if [ $rc -ne 0 ] || [ "$rows" -ne 6 ] || [ -n "$noise" ]; then
    echo "FAIL $model: exit $rc, $rows rows"
    cat "$err"
    status=1
  else
    echo "ok   $model"
  fi
done
rm -f "$err"
exit $status
