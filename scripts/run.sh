#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up (only what building and running the program needs), builds and runs
# Wavequiver on its simulated interface.
# It works in build/station/, which starts with the example message files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wavequiver
mkdir -p build/station
for f in docs/examples/*.msg; do
  [ -e "build/station/$(basename "$f")" ] || cp "$f" build/station/
done
cd build/station
exec ../wavequiver
