#!/bin/sh
# Installs the Debian packages that a part of Vorstel needs, as root or
# through sudo; safe to run again: it installs only what is missing.
#
#   sh scripts/setup.sh [PART...]      (no part: all of them)
#
#   core      the library and the vorstel command: compiler, CMake,
#             pkg-config, libsbml, SUNDIALS, libxml2
#   tests     GoogleTest and Google Benchmark
#   bridge    the Java bridge kelda: a JDK
#   launcher  the Windows launcher: mingw-w64, and wine64 to test it
#   python    the Python package (when python/ exists): headers, pybind11,
#             NumPy, pandas, Matplotlib, pytest, dask's distributed
set -e
cd "$(dirname "$0")/.."

packages() {
  case $1 in
  core) echo "cmake g++ make pkg-config libsbml5-dev libsundials-dev libxml2-dev" ;;
  tests) echo "libgtest-dev libbenchmark-dev" ;;
  bridge) echo "default-jdk-headless" ;;
  launcher) echo "mingw-w64 wine64" ;;
  python)
    if [ -d python ]; then
      echo "python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas
python3-matplotlib python3-pytest python3-distributed"
    fi
    ;;
  *)
    echo "setup: unknown part '$1' (core, tests, bridge, launcher, python)" >&2
    exit 2
    ;;
  esac
}

[ $# -eq 0 ] && set -- core tests bridge launcher python
wanted=""
for part in "$@"; do
  list=$(packages "$part") || exit 2
  wanted="$wanted $list"
done

missing=""
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "setup: installing$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2
