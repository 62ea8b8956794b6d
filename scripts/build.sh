#!/usr/bin/env bash
# Configures (once) and builds Quorvel and its tests into ./build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
# Paths relative to the checkout, so that other checkouts share the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Nor does the checkout's folder go into the hash of objects with debug information, so that a fresh
# clone builds from the cache too (its debug information may then name another checkout's folder).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/desktop" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
