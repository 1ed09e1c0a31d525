#!/bin/sh
# Installs the Debian packages that building and testing Vorstel need.
# Safe to run again: it installs only what is missing.
set -e
PACKAGES="cmake g++ make pkg-config libsbml5-dev libsundials-dev libxml2-dev
libgtest-dev default-jdk-headless mingw-w64 wine64 libbenchmark-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "setup: installing$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2
