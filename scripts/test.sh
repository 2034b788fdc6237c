#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once plainly,
# then the page in headless Chromium, the Windows command line and window
# (cross-built first) under Wine, the Debian package (built, checked by
# lintian, its programs run once installed),
# once under AddressSanitizer and UndefinedBehaviorSanitizer; then the device
# thread and the window under ThreadSanitizer, and each fuzz target for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== the command line and the window for Windows (mingw-w64) =="
KOLVA_JOBS=$jobs bash scripts/build-windows.sh

echo "== build and test =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" | tee build/ctest.log

echo "== the tool in a browser: the page in headless Chromium, against the simulator =="
KOLVA_JOBS=$jobs bash scripts/build-web.sh
timeout 900 bash tests/web/run.sh dist/web build | tee build-web/web.log

echo "== the Windows command line under Wine, against the simulator =="
# Once per run, bounded: a fresh Wine prefix boots in about a minute.
timeout 900 bash tests/wine/run.sh build build-win | tee build-win/wine.log

echo "== the Windows window under Wine on a virtual display, against the simulator =="
timeout 900 bash tests/wine/window.sh build build-win | tee build-win/wine-window.log

echo "== the Debian package: built, checked by lintian, installed programs run =="
KOLVA_JOBS=$jobs bash scripts/package-deb.sh
bash tests/package/check.sh dist/kolva-prog_*.deb | tee build-deb/package-check.log

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKOLVA_WERROR=ON \
  -DKOLVA_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
# The fault soak runs fewer rounds here: the sanitizers slow every one.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 KOLVA_SOAK_RUNS=120 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" | tee build-asan/ctest.log

echo "== the device thread and the window under ThreadSanitizer =="
# The suppressions cover only Qt's own, uninstrumented locking (see the file);
# the build runs the picture generator, so it needs them as well.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVA_WERROR=ON \
  -DKOLVA_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs" --target app_tests gui_tests
build-tsan/tests/app/app_tests --gtest_filter='DeviceThreadTest.*'
QT_QPA_PLATFORM=offscreen build-tsan/tests/gui/gui_tests
unset TSAN_OPTIONS

echo "== fuzzing (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVA_WERROR=ON -DKOLVA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
bash fuzz/run.sh build-fuzz "${KOLVA_FUZZ_SECONDS:-60}"

# One closing line over the test runs (a failure above has already stopped the script).
total=0
for log in build/ctest.log build-asan/ctest.log; do
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${n:-0}))
done
n=$(sed -n 's/^wine: \([0-9]*\) passed, 0 failed$/\1/p' build-win/wine.log)
total=$((total + ${n:-0}))
n=$(sed -n 's/^wine window: \([0-9]*\) passed, 0 failed$/\1/p' build-win/wine-window.log)
total=$((total + ${n:-0}))
n=$(sed -n 's/^package: \([0-9]*\) passed, 0 failed$/\1/p' build-deb/package-check.log)
total=$((total + ${n:-0}))
n=$(sed -n 's/^web: \([0-9]*\) passed, 0 failed$/\1/p' build-web/web.log)
total=$((total + ${n:-0}))
echo "tests: $total passed, 0 failed"
