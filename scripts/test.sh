#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once plainly,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, after checking
# that the link layer cross-builds for Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== the link layer for Windows (mingw-w64) =="
cmake -S . -B build-win -DKOLVA_LINK_ONLY=ON -DKOLVA_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build-win -j"$jobs"
echo "Windows link layer built: $(ls build-win/link/*.a)"

echo "== build and test =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKOLVA_WERROR=ON \
  -DKOLVA_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

