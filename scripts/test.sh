#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up (the program's packages and the tests'), builds and runs the whole
# test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh --test
cmake --preset default -DWQ_TESTS=ON >/dev/null
cmake --build --preset default
ctest --preset default
