#!/usr/bin/env bash
# Installs what Quorvel needs, builds it and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${QUORVEL_BUILD_DIR:-$root/build}/quorvel"
