#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Wavequiver needs, where missing: to build and
# run the program (scripts/run.sh), or with --test also the test suite's, the
# benchmarks', the fuzzers' and CI's (scripts/test.sh).
set -euo pipefail

# Building and running: the compiler and build tools, the libraries the
# program links (sound, recordings, terminfo), and dpkg-dev, whose
# dpkg-buildflags gives the release build its hardening flags.
packages=(cmake ninja-build g++ pkg-config dpkg-dev portaudio19-dev libsndfile1-dev libncurses-dev)
# The rest: GoogleTest and libvterm (the suite, its terminal), ALSA's headers
# (the sound tests' paced test device), clang and its sanitizer runtime (the
# fuzzers), libbenchmark, libcw and libopus (the benchmarks), the terminal
# types, man and groff the tests check the manual with, and file and lintian
# (the package's check).
test_packages=(clang libclang-rt-dev googletest libgtest-dev libgmock-dev libvterm-dev libasound2-dev libbenchmark-dev
               libcw-dev libopus-dev ncurses-term man-db groff-base file lintian)
case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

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
