#!/bin/sh
# The set-up scripts on a copy of the repository whose package manager,
# CMake and CTest are stand-ins: which packages each part asks for (as on
# a machine that has none of them), that example.sh asks for the core
# part only and prints a time course of the real command, and that
# test.sh adds up the tallies of all its runs in one last line and fails
# when any run failed.
# usage: scripts.sh VORSTEL SOURCE_DIR
set -u
VORSTEL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

bin=$work/bin
mkdir -p "$bin" "$work/repo/examples"
cp -R "$SRC/scripts" "$work/repo/"
cp "$SRC/examples/enzyme.xml" "$work/repo/examples/"
repo=$work/repo

# dpkg-query knows the packages listed in $work/installed; apt-get and
# cmake write down what they were asked; cmake --build "builds" the
# command as a link to the real one; ctest prints the tally in
# $work/ctest-<build folder> and fails when it counts failures
cat > "$bin/dpkg-query" <<EOF2
#!/bin/sh
for p; do :; done
grep -qx "\$p" "$work/installed" 2>/dev/null && printf 'install ok installed'
EOF2
cat > "$bin/apt-get" <<EOF2
#!/bin/sh
echo "\$*" >> "$work/apt"
EOF2
printf '#!/bin/sh\nexec "$@"\n' > "$bin/sudo"
cat > "$bin/cmake" <<EOF2
#!/bin/sh
echo "\$*" >> "$work/cmake"
case " \$* " in
*" --build "*) [ -f "$work/build-fails" ] && exit 1
  mkdir -p build/tools && ln -sf "$VORSTEL" build/tools/vorstel ;;
esac
exit 0
EOF2
cat > "$bin/ctest" <<EOF2
#!/bin/sh
while [ \$# -gt 0 ]; do [ "\$1" = --test-dir ] && dir=\$2; shift; done
cat "$work/ctest-\$dir"
grep -q ' 0 tests failed' "$work/ctest-\$dir"
EOF2
chmod +x "$bin"/*
P=$bin:$PATH

# the packages apt-get was asked to install, sorted, one line
asked() { grep '^install' "$work/apt" 2>/dev/null | tr ' ' '\n' | grep -v '^-' | grep -vx install | sort | tr '\n' ' '; }
words() { [ $# -eq 0 ] || printf '%s\n' "$@" | sort | tr '\n' ' '; }
core="cmake g++ make pkg-config libsbml5-dev libsundials-dev libxml2-dev"
tests="libgtest-dev libbenchmark-dev"
python="python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-matplotlib python3-pytest python3-distributed"

# example.sh: the core packages, a build of the command alone, a time course
PATH=$P sh "$repo/scripts/example.sh" > "$work/out" 2> "$work/err" || fail "example.sh: $(cat "$work/err")"
# shellcheck disable=SC2086
[ "$(asked)" = "$(words $core)" ] || fail "example.sh asked for: $(asked)"
grep -q -- '-DVORSTEL_TESTS=OFF .*-DVORSTEL_KELDA=OFF -DVORSTEL_LAUNCHER=OFF -DVORSTEL_PYTHON=OFF' "$work/cmake" ||
  fail "example.sh configures more than the command: $(head -1 "$work/cmake")"
grep -q -- '--build build .*--target vorstel' "$work/cmake" || fail "example.sh builds more than the command"
awk -F, 'NR == 1 && $0 != "time,[S],[E],[ES],[P]" { exit 1 } END { exit !(NR == 22 && $1 == 20) }' "$work/out" ||
  fail "example.sh printed no time course from 0 to 20: $(head -3 "$work/out")"

# setup.sh by part, on a machine that has none of the packages
while IFS='|' read -r dir parts want; do
  rm -f "$work/apt"
  rm -rf "$repo/python"
  [ "$dir" = "with python" ] && mkdir "$repo/python"
  # shellcheck disable=SC2086
  PATH=$P sh "$repo/scripts/setup.sh" $parts 2> "$work/err" || fail "setup.sh $parts: $(cat "$work/err")"
  # shellcheck disable=SC2086
  [ "$(asked)" = "$(eval words $want)" ] || fail "setup.sh $parts ($dir) asked for: $(asked)"
done <<EOF2
without python|core|\$core
without python|tests bridge|\$tests default-jdk-headless
without python|launcher|mingw-w64 wine64
without python|python|
with python|python|\$python
without python||\$core \$tests default-jdk-headless mingw-w64 wine64
with python||\$core \$tests default-jdk-headless mingw-w64 wine64 \$python
EOF2
rm -rf "$repo/python"
rm -f "$work/apt"
PATH=$P sh "$repo/scripts/setup.sh" core nosuch > /dev/null 2> "$work/err"
[ $? -eq 2 ] && grep -q "unknown part 'nosuch'" "$work/err" && [ ! -s "$work/apt" ] ||
  fail "an unknown part should give status 2, its name and no installing: $(cat "$work/err")"
# shellcheck disable=SC2086
printf '%s\n' $core > "$work/installed"
PATH=$P sh "$repo/scripts/setup.sh" core 2> "$work/err" && [ ! -s "$work/apt" ] ||
  fail "setup.sh installed what is there: $(cat "$work/apt")"

# test.sh: every run counted, one summary line, the status
mkdir -p "$repo/python/tests"
cat > "$repo/python/tests/test_tally.py" <<'EOF2'
import os


def test_passes():
    # run from the repository with the build's package first on the path
    assert os.environ["PYTHONPATH"] == "build/python"
    assert os.path.isdir("python/tests")


def test_fails():
    assert 1 + 1 == 3
EOF2
echo '95% tests passed, 1 tests failed out of 20' > "$work/ctest-build"
echo '100% tests passed, 0 tests failed out of 7' > "$work/ctest-build-asan"
PATH=$P sh "$repo/scripts/test.sh" > "$work/out" 2> "$work/err"
rc=$?
[ $rc -ne 0 ] || fail "test.sh with failures exited 0"
[ "$(tail -1 "$work/out")" = "27 passed, 2 failed" ] || fail "test.sh tally: $(tail -1 "$work/out")"
rm "$repo/python/tests/test_tally.py"
printf 'def test_passes():\n    assert 2 * 3 == 6\n' > "$repo/python/tests/test_one.py"
echo '100% tests passed, 0 tests failed out of 20' > "$work/ctest-build"
PATH=$P sh "$repo/scripts/test.sh" > "$work/out" 2> "$work/err" || fail "test.sh with no failures exited non-zero: $(tail -3 "$work/err")"
[ "$(tail -1 "$work/out")" = "28 passed, 0 failed" ] || fail "test.sh tally: $(tail -1 "$work/out")"
# a build that fails counts as a failure of each run it stops; pytest
# still runs
touch "$work/build-fails"
PATH=$P sh "$repo/scripts/test.sh" > "$work/out" 2> "$work/err"
[ $? -ne 0 ] && [ "$(tail -1 "$work/out")" = "1 passed, 2 failed" ] ||
  fail "test.sh after failed builds: $(tail -1 "$work/out")"
grep -q 'the plain build failed' "$work/err" && grep -q 'the sanitizer build failed' "$work/err" ||
  fail "test.sh does not say which build failed: $(cat "$work/err")"

exit $status
