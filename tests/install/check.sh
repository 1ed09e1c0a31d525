#!/bin/sh
# Installs the build tree into a fresh prefix and uses it the way a user
# would: programs built with pkg-config (C++, C, and the C headers as
# strict C99) and with the CMake package, and the installed vorstel
# command without any library path.  The installed tree stands on its own:
# every file it should hold is there, and nothing in it refers back to the
# build or source tree.
# Arguments: build directory, source directory, compiler flags of the build
# that consumers need too (the sanitizers; may be empty), then the paths,
# relative to the prefix, that the install must contain.
set -e
build=$(cd "$1" && pwd -P); src=$(cd "$2" && pwd -P); flags=$3; shift 3
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
fail() { echo "FAIL: $*"; status=1; }

for f in "$@"; do
  if [ ! -e "$prefix/$f" ]; then
    fail "not installed: $f"
    continue
  fi
  case $f in
    *.exe) [ "$(head -c 2 "$prefix/$f")" = MZ ] || fail "$f is not a Windows program";;
  esac
done

# Run paths of installed programs and libraries, and the text of every other
# installed file, never name the build or source tree (debug information
# may, as it names the sources it was made from).
# A tree's path counts where a path would end: before a slash, a quote, a
# separator or the end of the line.
tree() { printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g'; }
trees="($(tree "$build")|$(tree "$src"))([/\"':;[:space:]]|\]|\$)"
for f in $(find "$prefix" -type f); do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    paths=$(readelf -d "$f" | grep -E 'RPATH|RUNPATH' || true)
    if printf '%s\n' "$paths" | grep -qE "$trees"; then
      fail "${f#"$prefix"/} has the run path $paths"
    fi
  elif grep -qE "$trees" "$f"; then
    fail "${f#"$prefix"/} names the build or source tree"
  fi
done

pc=$(find "$prefix" -name vorstel.pc | head -1)
[ -n "$pc" ] || { echo "FAIL: no vorstel.pc installed"; exit 1; }
export PKG_CONFIG_PATH="${pc%/*}"
libdir=${pc%/pkgconfig/vorstel.pc}
here=$src/tests/install
model=$src/examples/decay-l1.xml

# The installed command finds its library through its own run path.
if [ -x "$prefix/bin/vorstel" ]; then
  ldd "$prefix/bin/vorstel" | grep -q "libVorstel\.so\.[0-9]* => $prefix/" ||
    fail "the installed vorstel does not load the installed library: $(ldd "$prefix/bin/vorstel" | grep libVorstel)"
  "$prefix/bin/vorstel" -t 1 -n 2 "$model" >/dev/null || fail "the installed vorstel failed"
fi

export LD_LIBRARY_PATH="$libdir"
# shellcheck disable=SC2086
{
  g++ -Wall $flags -o "$tmp/app" "$here/app.cpp" $(pkg-config --cflags --libs vorstel) &&
    "$tmp/app" "$model" || fail "C++ program built with pkg-config"
  gcc -Wall -std=c11 $flags -o "$tmp/app_c" "$here/app.c" $(pkg-config --cflags --libs vorstel) &&
    "$tmp/app_c" || fail "C program built with pkg-config"
  gcc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags vorstel) \
    "$src/tests/c_headers.c" || fail "the installed C headers as strict C99"
}
if cmake -S "$here" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_CXX_FLAGS="$flags" >/dev/null &&
   cmake --build "$tmp/consumer" >/dev/null; then
  "$tmp/consumer/app" "$model" || fail "the CMake consumer failed"
else
  fail "a CMake consumer of find_package(Vorstel)"
fi

[ $status -eq 0 ] && echo "install check: ok"
exit $status
