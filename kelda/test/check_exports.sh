#!/bin/sh
# The bridge exports exactly the native methods that the JNI header
# generated from the facade class declares, all 41 of them, and nothing
# else.  Arguments: the bridge library, the generated header.
set -e
lib=$1; header=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort > "$tmp/exported"
grep -o 'JNICALL Java_[A-Za-z0-9_]*' "$header" | sed 's/^JNICALL //' | sort > "$tmp/declared"

declared=$(wc -l < "$tmp/declared")
if [ "$declared" -ne 41 ]; then
  echo "the header declares $declared native methods, not 41" >&2
  exit 1
fi
if ! grep -qv '^Java_org_zorvat_kelda_Vorstel_' "$tmp/declared" && \
   cmp -s "$tmp/exported" "$tmp/declared"; then
  echo "exports: the 41 native methods, nothing else"
  exit 0
fi
echo "exported (<) and declared (>) symbols differ:" >&2
diff "$tmp/exported" "$tmp/declared" >&2 || true
exit 1
