#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-sanitize
# and runs the tests there: by default every test but the end-to-end and packaging ones (the
# package of an instrumented build says nothing the plain build's does not; extra arguments go to
# ctest, e.g. `-L e2e` for those: the application runs instrumented, WebKit's own processes do
# not). A memory error, undefined behaviour or a leak that is not one of the system libraries'
# own fails the test that met it; an end-to-end test fails when its application printed a report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
"$root/scripts/install-deps.sh"
QUORVEL_BUILD_DIR=$build "$root/scripts/build.sh" -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF
cd "$build"
if [ $# -eq 0 ]; then
  set -- -LE 'e2e|packaging'
fi
# End-to-end tests that cannot pass instrumented, each for a reason of timing, not of the code: the
# instrumented UI process answers several times slower (every allocation records its whole stack).
# - the flood of 20,000 unkeyed requests measures the UI process's memory, which AddressSanitizer's
#   quarantine of freed blocks (up to 256 MiB) keeps from staying flat; with the quarantine off
#   (ASAN_OPTIONS=quarantine_size_mb=0) every request is finished, but the resident set still grew
#   17 MiB over the flood, against the test's bound of 16;
# - the floods of megabyte messages and bodies measure the same memory, with the quarantine
#   holding every freed megabyte;
# - the local page's rounds of menu icons and its flood of huge listen labels measure the UI
#   process's memory the same way, and take minutes instrumented.
excluded='^e2e\.(test_hostile_pages\.(test_twenty_thousand_unkeyed_requests_are_finished_and_memory_stays_flat|test_a_sandboxed_frame_flooding_unkeyed_megabyte_messages|test_the_main_page_flooding_megabyte_messages_with_a_wrong_key|test_the_main_page_flooding_a_refused_command_with_megabyte_bodies)|test_hostile_local_page\.(test_rounds_of_items_with_icons_closed_by_id_leave_memory_where_the_first_round_left_it|test_listens_with_huge_labels_or_names_are_refused_and_memory_stays_flat))$'
ctest --output-on-failure --parallel 2 -E "$excluded" "$@"
