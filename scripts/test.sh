#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit tests, and the
# end-to-end tests, which start their own Xvfb display, window manager and fixture service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel 2 "$@"
