#!/bin/bash
# Runs the real launcher under wine64 in a throw-away wine prefix, against
# an installation folder with a stub start program that records its command
# line.  usage: wine_e2e.sh LAUNCHER.exe STUB_NBEXEC.exe ICON_PROBE.exe
# ARGV_PROBE.exe RUN_RAW.exe
# Exits 77 (skipped) when wine64 is not installed.
set -u
launcher=$(realpath "$1") stub=$(realpath "$2") probe=$(realpath "$3")
argv_probe=$(realpath "$4") run_raw=$(realpath "$5")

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
# Runs the launcher with the relay trace of its Windows calls in trace.txt.
run_traced() { (cd "$tmp" && WINEDEBUG=+relay "$wine" "$inst/bin/MyApp_w.exe" "$@" 2>"$tmp/trace.txt"); }
# The traced calls of one function, without thread ids and return addresses.
traced() { grep -a -E "Call [A-Za-z0-9]+\.$1\(" "$tmp/trace.txt" | sed 's/^[0-9a-f]*://; s/ ret=.*$//'; }

# Checks the launcher's calls in the trace of its last run: one started
# program (no application name, default security, handles inherited,
# NORMAL_PRIORITY_CLASS, the launcher's environment and directory; the
# trace cuts long command lines short, the stub records them whole) and no
# message box, or else the one error box with the given text.
relay=1
check_calls() {
  local what=$1 box=$2
  # Its own path is asked for with room for 2600 characters (the C
  # runtime's calls ask for 260); without that line there is no trace.
  if [ "$(traced GetModuleFileNameA | grep -c -E '\(0+,[0-9a-f]+,0*a28\)$')" -ne 1 ]; then
    [ $relay -eq 1 ] && echo "note: no relay trace from wine: the Windows calls are not checked"
    relay=0
    return
  fi
  local boxes starts
  boxes=$(traced MessageBoxA) starts=$(traced CreateProcessA)
  if [ -z "$box" ]; then
    [ -z "$boxes" ] || fail "$what: a message box [$boxes]"
    echo "$starts" | grep -q -x -E \
      'Call KERNEL32\.CreateProcessA\(0+,[0-9a-f]+ ".*"(\.\.\.)?,0+,0+,0*1,0*20,0+,0+,[0-9a-f]+,[0-9a-f]+\)' &&
      [ "$(echo "$starts" | wc -l)" -eq 1 ] || fail "$what: how the program is started [$starts]"
  else
    echo "$boxes" | grep -q -x -E \
      "Call user32\.MessageBoxA\(0+,[0-9a-f]+ \"$box\",[0-9a-f]+ \"Error\",0*10\)" &&
      [ "$(echo "$boxes" | wc -l)" -eq 1 ] || fail "$what: message box [$boxes], expected \"$box\""
  fi
}

inst=$tmp/My\ Inst
appdata=$tmp/appdata
W_INST=$(win "$inst")
W_APPDATA=$(win "$appdata")
mkdir -p "$inst/bin" "$inst/etc" "$inst/platform6/lib" "$inst/ide" "$inst/extra" "$appdata"
cp "$launcher" "$inst/bin/MyApp_w.exe"
cp "$stub" "$inst/platform6/lib/nbexec.exe"

# Creates the prefix (slow the first time) and fixes the application-data
# folder.  Wine rewrites "Shell Folders" from "User Shell Folders" whenever
# its server starts anew (after some seconds without a wine process), so
# both get the folder.  The relay trace, where a run asks for it, records
# the launcher's calls of the Windows functions named here.
setup_prefix() {
  local explorer='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
  run reg add "$explorer\User Shell Folders" /v AppData /t REG_EXPAND_SZ /d "$W_APPDATA" /f &&
  run reg add "$explorer\Shell Folders" /v AppData /t REG_SZ /d "$W_APPDATA" /f &&
  run reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'kernel32.GetModuleFileNameA;kernel32.CreateProcessA;user32.MessageBoxA' /f
}
if ! setup_prefix >/dev/null; then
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
  run_traced "$@"
  local rc=$?
  [ $rc -eq 0 ] || fail "$what: exit status $rc, expected 0"
  check_calls "$what" ""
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

# The launcher splits command lines as CommandLineToArgvW does.
got=$(run "$argv_probe" | tr -d '\r')
[ $? -eq 0 ] || { fail "splitting differs from CommandLineToArgvW"; echo "$got" | head -n 20; }

# The text of the one error box of the last traced run, as wine's trace
# writes it (backslashes doubled), or nothing when no trace was written.
box_text() {
  traced MessageBoxA | sed -n 's/^Call user32\.MessageBoxA(0*,[0-9a-f]* "\(.*\)",[0-9a-f]* "Error",0*10)$/\1/p'
}
# Checks that the last traced run showed the one error box with text $2 and
# started nothing.
check_refused() {
  local what=$1 text=$2 rc=$3
  [ $rc -eq 1 ] || fail "$what: exit status $rc, expected 1"
  [ ! -e "$inst/platform6/lib/cmdline.txt" ] || fail "$what: the start program ran"
  [ $relay -eq 1 ] || return
  local got expected=${text//\\/\\\\}
  got=$(box_text)
  [ "$got" = "$expected" ] && [ "$(traced MessageBoxA | wc -l)" -eq 1 ] ||
    fail "$what: message box [$(traced MessageBoxA)], expected \"$expected\""
}

# A line longer than 2047 characters stops the launch, naming file and line:
# read in pieces, the tail of this comment would set the JDK home.
cp "$inst/etc/myapp.conf" "$tmp/conf.saved"
{ printf '%s\n' '# installation settings'; printf '#%2046sjdkhome=C:\\evil\n' ''; } |
  tr ' ' '#' >> "$inst/etc/myapp.conf"
rm -f "$inst/platform6/lib/cmdline.txt"
run_traced
rc=$?
check_refused "line too long" \
  "Line $(($(wc -l < "$tmp/conf.saved") + 2)) of $W_INST\\etc\\myapp.conf is longer than 2047 characters" $rc
mv "$tmp/conf.saved" "$inst/etc/myapp.conf"

# Default options that leave a double quote open would swallow the user's
# arguments in the started program: refused (the user's file has the last word).
cp "$userdir/etc/myapp.conf" "$tmp/user.saved"
printf '%s\r\n' 'default_options=-J-Dx="a b' >> "$userdir/etc/myapp.conf"
rm -f "$inst/platform6/lib/cmdline.txt"
run_traced --open x
rc=$?
check_refused "default options with an open quote" "The default options leave a double quote open" $rc
mv "$tmp/user.saved" "$userdir/etc/myapp.conf"

# Beyond the 2048 arguments it scans, the started program might find
# another user directory: such a command line is refused.
for i in $(seq 2048); do printf 'x '; done > "$tmp/tail.txt"
printf -- '--userdir C:\\other' >> "$tmp/tail.txt"
rm -f "$inst/platform6/lib/cmdline.txt"
(cd "$tmp" && WINEDEBUG=+relay "$wine" "$run_raw" "$W_INST\\bin\\MyApp_w.exe" "$(win "$tmp/tail.txt")" \
  2>"$tmp/trace.txt")
rc=$?
check_refused "more than 2048 arguments" "The command line has more than 2048 arguments" $rc

# A cluster file with a UTF-8 byte order mark and CR line ends, and a user
# file with CR line ends, are read whole.
cp "$inst/etc/myapp.clusters" "$tmp/clusters.saved"
cp "$userdir/etc/myapp.conf" "$tmp/user.saved"
printf '\357\273\277platform6\r# a comment\rmissing\ride\r' > "$inst/etc/myapp.clusters"
printf 'default_userdir=C:\\elsewhere\rdefault_options=--fontsize 15\r' > "$userdir/etc/myapp.conf"
check_run "byte order mark and CR line ends" \
  "$program  --branding myapp --clusters \"$clusters\" --userdir \"$W_USERDIR\" --fontsize 15 x" x
mv "$tmp/clusters.saved" "$inst/etc/myapp.clusters"
mv "$tmp/user.saved" "$userdir/etc/myapp.conf"

# Started with exactly the command line tail $2 (through run_raw, as wine
# would quote arguments given to it), the launcher and the started program
# must agree on the user directory: the started program, splitting its own
# command line (by its C runtime and by CommandLineToArgvW), finds the
# launcher's --userdir first and the user's last; both must be $3.
check_userdir() {
  local what=$1 tail=$2 expected=$3 file got
  printf '%s' "$tail" > "$tmp/tail.txt"
  rm -f "$inst/platform6/lib/args.txt" "$inst/platform6/lib/argvw.txt"
  run "$run_raw" "$W_INST\\bin\\MyApp_w.exe" "$(win "$tmp/tail.txt")"
  local rc=$?
  # Under a heavily loaded machine wine has once failed such a start with
  # status 1 and no message at all, the started program never running;
  # a launch that starts nothing is tried once more (a launcher that
  # refuses the line fails again), and the note says so.
  if [ $rc -ne 0 ] && [ ! -e "$inst/platform6/lib/args.txt" ]; then
    echo "note: $what: nothing started (exit status $rc), tried once more"
    run "$run_raw" "$W_INST\\bin\\MyApp_w.exe" "$(win "$tmp/tail.txt")"
    rc=$?
  fi
  [ $rc -eq 0 ] || fail "$what: exit status $rc, expected 0"
  for file in args.txt argvw.txt; do
    got=$(awk 'prev == "-userdir" || prev == "--userdir" { print } { prev = $0 }' \
      "$inst/platform6/lib/$file" 2>/dev/null | sed -n '1p;$p')
    if [ "$got" != "$(printf '%s\n%s' "$expected" "$expected")" ]; then
      fail "$what: user directories in $file"
      echo "  expected: [$expected] twice"
      echo "  got:      [$got]"
    fi
  done
}
check_userdir "apostrophes quote nothing" "--userdir 'C:\\my dir'" "'C:\\my"
check_userdir "trailing backslash in quotes" '-userdir "C:\my dir\\"' 'C:\my dir\'
check_userdir "quotes inside an argument" '--userdir C:\x" y"z' 'C:\x yz'
check_userdir "two quotes, then a tab" $'--userdir "C:\\u" --userdir ""C:\\v\t-J-Dx' 'C:\v'
check_userdir "escaped backslashes" '--userdir C:\\\\a\\b\\\\' 'C:\\\\a\\b\\\\'

# A user directory the launcher cannot pass on, which the started program
# would still take from the command line, stops the launch.
printf '%s' '--userdir C:\a\"b' > "$tmp/tail.txt"
rm -f "$inst/platform6/lib/cmdline.txt"
(cd "$tmp" && WINEDEBUG=+relay "$wine" "$run_raw" "$W_INST\\bin\\MyApp_w.exe" "$(win "$tmp/tail.txt")" \
  2>"$tmp/trace.txt")
rc=$?
check_refused "user directory with a quote" \
  "The user directory on the command line holds a double quote" $rc

# The cluster file is required.
mv "$inst/etc/myapp.clusters" "$tmp/clusters.saved"
rm -f "$inst/platform6/lib/cmdline.txt"
run_traced
rc=$?
[ $rc -eq 1 ] || fail "missing cluster file: exit status $rc, expected 1"
check_calls "missing cluster file" "Cannot read cluster file!"
[ $relay -eq 0 ] || [ -z "$(traced CreateProcessA)" ] || fail "missing cluster file: a program was started"
[ ! -e "$inst/platform6/lib/cmdline.txt" ] || fail "missing cluster file: the start program ran"
mv "$tmp/clusters.saved" "$inst/etc/myapp.clusters"

# A start program that cannot be started.
rm -f "$inst/platform6/lib/nbexec.exe"
run_traced
rc=$?
[ $rc -eq 1 ] || fail "missing start program: exit status $rc, expected 1"
check_calls "missing start program" "Cannot start the IDE"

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
