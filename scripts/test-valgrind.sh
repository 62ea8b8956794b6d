#!/usr/bin/env bash
# Runs the unit suite under Valgrind's memcheck, in one process: an invalid read or write, a use of
# an uninitialised value or memory definitely or indirectly lost fails the run. Builds ./build first
# (QUORVEL_BUILD_DIR for another build folder); extra arguments go to the test program
# (e.g. --gtest_filter=MenuPlugin.*).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# Excluded, with its reason:
# - A launcher given an argument longer than the kernel takes: memcheck cannot recover from an
#   execve that fails in a forked child (it ends that child itself), so the failure the test
#   expects never reaches the parent.
excluded=OpenerLauncherTest.FailuresCarryTheSystemsTextOrTheLaunchersStatus
cd "$build/tests/unit"
G_DEBUG=fatal-criticals valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-origins=yes \
  --num-callers=30 ./quorvel_unit_tests --gtest_brief=1 "--gtest_filter=-$excluded" "$@"
