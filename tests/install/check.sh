#!/bin/sh
# Installs the build tree into a fresh prefix and builds programs against
# it the way a user would: with pkg-config (C++ and C) and with the CMake
# package.  Arguments: build directory, source directory.
set -e
build=$1; src=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/pkgconfig | head -1); libdir=${libdir%/pkgconfig}
export PKG_CONFIG_PATH="$libdir/pkgconfig"
export LD_LIBRARY_PATH="$libdir"
here=$src/tests/install
model=$src/examples/decay-l1.xml

g++ -Wall -o "$tmp/app" "$here/app.cpp" $(pkg-config --cflags --libs vorstel)
"$tmp/app" "$model"
gcc -Wall -std=c11 -o "$tmp/app_c" "$here/app.c" $(pkg-config --cflags --libs vorstel)
"$tmp/app_c"
cmake -S "$here" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
"$tmp/consumer/app" "$model"
test -x "$tmp/prefix/bin/vorstel"
"$tmp/prefix/bin/vorstel" -t 1 -n 2 "$model" >/dev/null
echo "install check: ok"
