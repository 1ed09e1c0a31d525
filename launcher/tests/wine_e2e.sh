#!/bin/bash
# Runs the real launcher under wine64 in a throw-away wine prefix, against
# an installation folder with a stub start program that records its command
# line.  usage: wine_e2e.sh LAUNCHER.exe STUB_NBEXEC.exe ICON_PROBE.exe
# Exits 77 (skipped) when wine64 is not installed.
set -u
launcher=$(realpath "$1") stub=$(realpath "$2") probe=$(realpath "$3")

wine=""
for w in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 \
         /usr/lib/x86_64-linux-gnu/wine/wine64 /usr/lib64/wine/wine64 /opt/wine-stable/bin/wine64; do
  if [ -n "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
done
if [ -z "$wine" ]; then
  echo "wine64 not found: skipped"
  exit 77
fi
wineserver=""
for s in "$(dirname "$wine")/wineserver" "$(command -v wineserver 2>/dev/null)"; do
  if [ -n "$s" ] && [ -x "$s" ]; then wineserver=$s; break; fi
done

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The Windows name of a Unix path (wine maps / to drive Z:).
win() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
run() { (cd "$tmp" && "$wine" "$@" 2>>"$tmp/wine.log"); }

inst=$tmp/My\ Inst
appdata=$tmp/appdata
W_INST=$(win "$inst")
W_APPDATA=$(win "$appdata")
mkdir -p "$inst/bin" "$inst/etc" "$inst/platform6/lib" "$inst/ide" "$inst/extra" "$appdata"
cp "$launcher" "$inst/bin/MyApp_w.exe"
cp "$stub" "$inst/platform6/lib/nbexec.exe"

# Creates the prefix (slow the first time) and fixes the application-data folder.
if ! run reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
     /v AppData /t REG_SZ /d "$W_APPDATA" /f >/dev/null; then
  cat "$tmp/wine.log"
  echo "FAIL: cannot set up the wine prefix"
  exit 1
fi

userdir=$appdata/.myapp/dev
mkdir -p "$userdir/etc"
printf '%s\n' '# installation settings' \
  'default_userdir="${HOME}\.${APPNAME}\dev"' \
  'default_options="-J-Xmx256m --laf Metal"' \
  '  jdkhome=C:\Program Files\Java\jdk' \
  'extra_clusters=D:\shared\cl;extra' > "$inst/etc/myapp.conf"
printf '%s\r\n' 'default_options=--fontsize 14' 'default_userdir=C:\elsewhere' \
  > "$userdir/etc/myapp.conf"
printf '%s\r\n' 'platform6' '   # a comment' 'missing' 'ide' > "$inst/etc/myapp.clusters"

W_USERDIR=$(win "$userdir")
program="\"$W_INST\\platform6\\lib\\nbexec.exe\""
clusters="$W_INST\\platform6;$W_INST\\ide;D:\\shared\\cl;$W_INST\\extra"

# Starts the launcher and checks its status and the recorded command line.
check_run() {
  local what=$1 expected=$2; shift 2
  rm -f "$inst/platform6/lib/cmdline.txt" "$inst/platform6/lib/startup.txt"
  run "$inst/bin/MyApp_w.exe" "$@"
  local rc=$?
  [ $rc -eq 0 ] || fail "$what: exit status $rc, expected 0"
  local got
  got=$(cat "$inst/platform6/lib/cmdline.txt" 2>/dev/null) || { fail "$what: no command line recorded"; return; }
  if [ "$got" != "$expected" ]; then
    fail "$what: command line"
    echo "  expected: [$expected]"
    echo "  got:      [$got]"
  fi
  got=$(cat "$inst/platform6/lib/startup.txt" 2>/dev/null)
  [ "$got" = "useshowwindow=1 show=0" ] || fail "$what: start-up information [$got]"
}

check_run "both configuration files" \
  "$program --jdkhome \"C:\\Program Files\\Java\\jdk\" --branding myapp --clusters \"$clusters\" --userdir \"$W_USERDIR\" --fontsize 14 --open \"a file.sbml\"" \
  --open "a file.sbml"

# Without jdkhome= two blanks follow the program; --userdir on the command line wins.
sed -i '/jdkhome=/d' "$inst/etc/myapp.conf"
mkdir -p "$tmp/other dir"
W_OTHER=$(win "$tmp/other dir")
check_run "--userdir and no jdkhome" \
  "$program  --branding myapp --clusters \"$clusters\" --userdir \"$W_OTHER\" -J-Xmx256m --laf Metal --userdir \"$W_OTHER\"" \
  --userdir "$W_OTHER"

# Values that end in a backslash keep their closing quotes for the start
# program's C runtime: it receives each of them as one argument, unchanged.
cp "$inst/etc/myapp.conf" "$tmp/conf.saved"
printf '%s\n' 'default_userdir=C:\nowhere\' 'default_options=-J-Dx=1' \
  'jdkhome=C:\jdk\' 'extra_clusters=D:\' > "$inst/etc/myapp.conf"
rm -f "$inst/platform6/lib/args.txt"
run "$inst/bin/MyApp_w.exe"
expected_args=$(printf '%s\n' "$W_INST\\platform6\\lib\\nbexec.exe" --jdkhome 'C:\jdk\' \
  --branding myapp --clusters "$W_INST\\platform6;$W_INST\\ide;D:\\" --userdir 'C:\nowhere\' -J-Dx=1)
got=$(cat "$inst/platform6/lib/args.txt" 2>/dev/null)
if [ "$got" != "$expected_args" ]; then
  fail "trailing backslashes: arguments of the start program"
  echo "  expected: [$expected_args]"
  echo "  got:      [$got]"
fi
mv "$tmp/conf.saved" "$inst/etc/myapp.conf"

# The cluster file is required.
mv "$inst/etc/myapp.clusters" "$tmp/clusters.saved"
rm -f "$inst/platform6/lib/cmdline.txt"
run "$inst/bin/MyApp_w.exe"
rc=$?
[ $rc -eq 1 ] || fail "missing cluster file: exit status $rc, expected 1"
[ ! -e "$inst/platform6/lib/cmdline.txt" ] || fail "missing cluster file: the start program ran"
mv "$tmp/clusters.saved" "$inst/etc/myapp.clusters"

# A start program that cannot be started.
rm -f "$inst/platform6/lib/nbexec.exe"
run "$inst/bin/MyApp_w.exe"
rc=$?
[ $rc -eq 1 ] || fail "missing start program: exit status $rc, expected 1"

# A graphical program (subsystem 2) whose only resources are the icon group
# 100 (type 14) and its five images (type 3).
expected_icons=$'subsystem: 2\ntypes: 3 14\n48x48 8\n32x31 8\n16x16 8\n48x48 32\n32x31 32'
got=$(run "$probe" "$(win "$inst/bin/MyApp_w.exe")" | tr -d '\r')
if [ "$got" != "$expected_icons" ]; then
  fail "resources"
  echo "  expected: [$expected_icons]"
  echo "  got:      [$got]"
fi

if [ $failures -ne 0 ]; then
  echo "--- wine messages:"; tail -n 20 "$tmp/wine.log"
  exit 1
fi
echo "all launcher checks passed under wine64"
