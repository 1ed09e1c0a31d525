#!/bin/sh
# Installs the bridge's component into a fresh prefix and runs a short
# simulation with the installed jar and library, the way an application
# finds them.  Arguments: cmake, build directory, library directory name,
# java, directory of the compiled KeldaTest, test data directory.
set -e
cmake=$1; build=$2; libdir=$3; java=$4; testclasses=$5; data=$6
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

"$cmake" --install "$build" --prefix "$tmp" --component kelda >/dev/null
test -f "$tmp/$libdir/libkelda-amd64.so"
test -f "$tmp/share/java/kelda.jar"
"$java" -Xcheck:jni -Djava.library.path="$tmp/$libdir" -cp "$tmp/share/java/kelda.jar:$testclasses" \
  KeldaTest --installed "$data"
