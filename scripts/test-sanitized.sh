#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-sanitize
# and runs the tests there: by default every test but the end-to-end ones (extra arguments go to
# ctest, e.g. `-L e2e` for those). A memory error, undefined behaviour or a leak outside the
# system libraries fails the test that met it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
"$root/scripts/install-deps.sh"
QUORVEL_BUILD_DIR=$build "$root/scripts/build.sh" -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF
cd "$build"
if [ $# -eq 0 ]; then
  set -- -LE e2e
fi
ctest --output-on-failure --parallel 2 "$@"
