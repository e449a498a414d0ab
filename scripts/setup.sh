#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Wavequiver needs to build and test, where missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-dev pkg-config googletest libgtest-dev libgmock-dev
          libbenchmark-dev libcw-dev libopus-dev libvterm-dev libsdl2-dev libsndfile1-dev libncurses-dev ncurses-term
          man-db groff-base
          dpkg-dev file lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
