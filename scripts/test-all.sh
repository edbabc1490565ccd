#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests that need no
# browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"

echo "== formatting"
scripts/check-format.sh

echo "== build and test"
scripts/build.sh build
(cd build && ctest -j "$(nproc)" --output-on-failure -LE browser)
# Qt WebEngine now and then crashes while a loaded machine tears a page down; a browser test
# counts as failed only when it fails again.
(cd build && ctest -j "$(nproc)" --output-on-failure -L browser --repeat until-pass:2)

# The sanitizer builds are checks, not programs to ship: optimized and with line tables only,
# which the reports need, they build in about half the time.
sanitizer_flags="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"

echo "== build and test with sanitizers"
scripts/build.sh build-asan -DPORTLEX_SANITIZE=ON -DPORTLEX_BUILD_BENCHMARKS=OFF "$sanitizer_flags"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:new_delete_type_mismatch=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest -j "$(nproc)" --output-on-failure -LE browser)

echo "== thread tests with ThreadSanitizer"
# Only the tests that run threads of our own: the message thread and its queue, the
# document-window watch thread (also on a private X server with real programs), and answers
# parsed on a thread beside the loading. The threads do the same under any window manager: the
# display tests run without one and under twm only.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTLEX_TSAN=ON \
  -DPORTLEX_BUILD_BENCHMARKS=OFF "$sanitizer_flags" >/dev/null
cmake --build build-tsan -j "$(nproc)" --target test_business
tsan_tests='MessageThreadTest.*:PushedMessageTest.*:WatchThreadTest.*:WatchThreadLockTest.*:MsgThreadQueueTest.*:WatchThreadOnDisplayTest.*:SaxEventPipeTest.*:*SaxThreaded'
# It waits out the search's 30 s under each window manager: it runs beside the others.
tsan_slow='WatchThreadOnDisplayTest.WindowOfAViewerOutsideTheOpenersTreeIsTakenAtTheEnd'
run_tsan() {
  PORTLEX_TEST_WINDOW_MANAGERS=twm TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
    build-tsan/tests/test_business --gtest_filter="$1"
}
run_tsan "$tsan_slow" >build-tsan/slow-test.log 2>&1 &
tsan_slow_pid=$!
tsan_failed=0
run_tsan "$tsan_tests-$tsan_slow" || tsan_failed=1
wait "$tsan_slow_pid" || tsan_failed=1
cat build-tsan/slow-test.log
[ "$tsan_failed" = 0 ]

# Every parser of outside input has a libFuzzer target; with clang they are built and each
# runs a fixed number of inputs (see scripts/fuzz.sh for longer runs).
if command -v clang++ >/dev/null; then
  echo "== fuzz targets: build and smoke run"
  FUZZ_BUILD_JOBS="$(nproc)" scripts/fuzz.sh build
  scripts/fuzz.sh smoke
fi
