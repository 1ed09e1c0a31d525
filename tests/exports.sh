#!/bin/sh
# The dynamic symbols libVorstel exports are exactly its documented
# interface: every function declared in a public header is exported, and
# every exported symbol is such a function or a member of the C++ class
# ASTIndexNameNode (whose constructor, destructor, vtable and type
# information a C++ caller needs).  Every declared function also carries a
# comment at its declaration.
# Arguments: the shared library, the directory holding vorstel/*.h, the C
# compiler, then the compiler flags that find libsbml's headers.
set -e
lib=$1; inc=$(cd "$2" && pwd -P); cc=$3; shift 3
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The C compiler lists every prototype it sees, with the file declaring it.
for h in "$inc"/vorstel/*.h; do
  echo "#include \"vorstel/${h##*/}\""
done >"$tmp/all.c"
"$cc" -std=c99 -fsyntax-only -I"$inc" "$@" -aux-info "$tmp/aux" "$tmp/all.c"
grep -F "/* $inc/vorstel/" "$tmp/aux" |
  sed -n 's/^\/\* [^ ]* \*\/ extern [^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\) (.*/\1/p' |
  sort -u >"$tmp/declared"
[ -s "$tmp/declared" ] || { echo "FAIL: no declarations found under $inc/vorstel"; exit 1; }

# Each of those functions is documented where it is declared: a comment
# ends right above it, or above the group of declarations it belongs to
# (the lines between hold no blank line).
grep -F "/* $inc/vorstel/" "$tmp/aux" |
  sed -n 's/^\/\* \([^:]*\):\([0-9]*\):[^ ]* \*\/ extern [^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\) (.*/\1 \2 \3/p' |
  sort -u >"$tmp/located"
while read -r file line name; do
  awk -v n="$line" 'NR < n { text[NR] = $0 }
    END {
      for (i = n - 1; i > 0; i--) {
        if (text[i] ~ /^[ \t]*$/) exit 1
        if (text[i] ~ /^[ \t]*\/?\*/ && text[i] ~ /\*\/[ \t]*$/) exit 0
      }
      exit 1
    }' "$file" || fail "$name (${file##*/}:$line) has no comment at its declaration"
done <"$tmp/located"

nm -D --defined-only "$lib" | awk '{print $3}' | sort -u >"$tmp/exported"
grep -v '^_Z' "$tmp/exported" >"$tmp/exported_c" || true
grep '^_Z' "$tmp/exported" | c++filt >"$tmp/exported_cxx" || true

for s in $(comm -23 "$tmp/exported_c" "$tmp/declared"); do
  fail "$s is exported but declared in no public header"
done
for s in $(comm -13 "$tmp/exported_c" "$tmp/declared"); do
  fail "$s is declared in a public header but not exported"
done
while IFS= read -r s; do
  case $s in
    'ASTIndexNameNode::'* | 'typeinfo for ASTIndexNameNode' | \
      'typeinfo name for ASTIndexNameNode' | 'vtable for ASTIndexNameNode') ;;
    *) fail "the C++ symbol $s is exported" ;;
  esac
done <"$tmp/exported_cxx"
for s in 'ASTIndexNameNode::ASTIndexNameNode()' 'ASTIndexNameNode::~ASTIndexNameNode()' \
  'typeinfo for ASTIndexNameNode' 'vtable for ASTIndexNameNode'; do
  grep -qxF "$s" "$tmp/exported_cxx" || fail "$s is not exported"
done

[ $status -eq 0 ] && echo "exports: $(wc -l <"$tmp/declared") functions, as declared"
exit $status
