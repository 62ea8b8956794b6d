#!/usr/bin/env bash
# Coverage-guided fuzzing of the fuzz targets (desktop/fuzz) with afl-fuzz.
#
#   scripts/fuzz-afl.sh [seconds] [target…]
#
# Configures (once) and builds the instrumented targets in build-afl (QUORVEL_AFL_BUILD_DIR), then
# runs each named target (all by default; as many at once as there are cores, or QUORVEL_AFL_JOBS)
# for `seconds` (60 by default), or until QUORVEL_AFL_EXECS executions when that is set. Prints each
# run's figures and exits non-zero when any run saved a crash or a hang, naming the files that
# reproduce them (<target>_afl <file> replays one). Installs nothing: afl++ comes from
# scripts/install-deps.sh.
#
# Each run starts from the target's seeds and from what earlier runs found: the queue of every run,
# minimised with afl-cmin, is kept in ${QUORVEL_AFL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/quorvel-afl}/<target>,
# outside the tree (an empty or missing cache is a first run from the seeds alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_AFL_BUILD_DIR:-$root/build-afl}
out=$build/afl
cache=${QUORVEL_AFL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-afl}
seconds=${1:-60}
[ "$#" -gt 0 ] && shift
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^quorvel_fuzz_target(\([a-z_]*\) .*/\1/p' "$root/desktop/fuzz/CMakeLists.txt")
fi

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Nor does the checkout's folder go into the hash of objects with debug information, so that a fresh
# clone builds from the cache too (its debug information may then name another checkout's folder).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/desktop" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ_AFL=ON \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/%/_afl}"

limit=(-V "$seconds")
if [ -n "${QUORVEL_AFL_EXECS:-}" ]; then limit=(-E "$QUORVEL_AFL_EXECS"); fi

# afl-fuzz checks the machine's setup (CPU frequency scaling, where core dumps go) and binds to a
# free core; on a shared or containerised machine neither can be changed, and nothing depends on them.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
# A GLib precondition that fails (a critical) is a finding like any other.
export G_DEBUG=fatal-criticals

stat() { sed -n "s/^$1 *: *//p" "$2"; }

# Replaces the target's cache with its run's queue, minimised: the fewest inputs that reach every
# edge the queue reaches. A failed minimisation leaves the cache as it was.
keep() {
  local target=$1 binary=$2 dir=$3
  if ! afl-cmin -t "${QUORVEL_AFL_TIMEOUT_MS:-1000}" -i "$dir/findings/default/queue" -o "$dir/minimised" -- "$binary" \
    >"$dir/afl-cmin.log" 2>&1 || [ -z "$(ls -A "$dir/minimised" 2>/dev/null)" ]; then
    echo "$target: the queue was not minimised (log: $dir/afl-cmin.log); the cache is unchanged" >&2
    return
  fi
  # Copied beside the old one and then swapped, so that a run cut short leaves a whole cache.
  if ! { mkdir -p "$cache" && rm -rf "$cache/$target.new" && cp -r "$dir/minimised" "$cache/$target.new" \
    && rm -rf "$cache/$target" && mv "$cache/$target.new" "$cache/$target"; }; then
    echo "$target: the cache $cache/$target could not be written" >&2
  fi
}

# One target's run; its line of figures goes to <dir>/row, what it found to <dir>/found.
run() {
  local target=$1 binary=$build/fuzz/${1}_afl dir=$out/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  "$binary" --write-seeds "$dir/input" >/dev/null
  local kept=0
  if [ -d "$cache/$target" ]; then
    for file in "$cache/$target"/*; do
      [ -f "$file" ] || continue
      cp "$file" "$dir/input/kept-${file##*/}"
      kept=$((kept + 1))
    done
  fi
  if ! afl-fuzz "${limit[@]}" -t "${QUORVEL_AFL_TIMEOUT_MS:-1000}" -i "$dir/input" -o "$dir/findings" -- "$binary" \
    >"$dir/afl-fuzz.log" 2>&1; then
    { echo "$target: afl-fuzz failed (log: $dir/afl-fuzz.log)"; tail -n 20 "$dir/afl-fuzz.log"; } >"$dir/found"
    return
  fi
  local stats=$dir/findings/default/fuzzer_stats
  printf '%-26s %12s %10s %8s %12s %6s\n' "$target" "$(stat execs_done "$stats")" "$(stat execs_per_sec "$stats")" \
    "$(stat corpus_count "$stats")" "$(stat edges_found "$stats") ($(stat bitmap_cvg "$stats"))" "$kept" >"$dir/row"
  keep "$target" "$binary" "$dir"
  for kind in crashes hangs; do
    for file in "$dir/findings/default/$kind"/id:*; do
      [ -e "$file" ] && echo "$target: $kind: $file"
    done
  done >"$dir/found"
}

# As many targets at once as there are cores (QUORVEL_AFL_JOBS), each fuzzed by one afl-fuzz.
jobs=${QUORVEL_AFL_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$target" &
done
wait

failed=0
printf '%-26s %12s %10s %8s %12s %6s\n' target execs_done execs/s corpus edges kept
for target in "${targets[@]}"; do
  cat "$out/$target/row" 2>/dev/null || true
done
for target in "${targets[@]}"; do
  if [ -s "$out/$target/found" ] || [ ! -e "$out/$target/row" ]; then
    cat "$out/$target/found" 2>/dev/null || echo "$target: no figures"
    failed=1
  fi
done
exit "$failed"
