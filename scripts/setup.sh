#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# benchmarks need and this machine lacks. Does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libdynamite-dev libpng-dev libjpeg62-turbo-dev libsodium-dev
  tzdata openssh-server openssh-client iproute2 util-linux
  qt6-base-dev fonts-dejavu-core fonts-ipafont-mincho
  # The programs' pictures: the breeze icon theme, read through Qt's SVG support.
  breeze-icon-theme libqt6svg6
  # The client's PDF reports (cairo with FreeType and fontconfig) and the
  # tools their tests read them with.
  libcairo2-dev poppler-utils qpdf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
# The tests run their own sshd on 127.0.0.1; installing openssh-server must
# not start the system's ssh service, so where no policy forbids starting
# services during the install, one does for its length.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=1
fi
status=0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
if [ -n "$own_policy" ]; then
  $sudo rm -f "$policy"
fi
exit "$status"
