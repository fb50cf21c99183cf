#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the scheduler and shared-state tests under ThreadSanitizer,
#   3. the fuzz targets for a bounded time (CI, or FUZZ_SECONDS=N),
#   4. the whole suite on the normal build: unit, end-to-end, page (headless
#      Chromium) and window tests (Xvfb, openbox, private D-Bus),
#   5. the Windows build's unit, end-to-end and window tests under Wine,
#      with its installer and portable zip (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test

echo "== Formatting (clang-format 14)"
scripts/format.sh --check

jobs=$(nproc)
no_gui=(-DTARV_BUILD_GUI=OFF)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
scripts/build.sh build-asan -DTARV_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug "${no_gui[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer: scheduler and shared-state tests"
scripts/build.sh build-tsan -DTARV_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo "${no_gui[@]}"
# ThreadSanitizer needs a fixed address layout on kernels with wide mmap
# randomisation; setarch -R turns randomisation off for the test run.
norand=()
setarch "$(uname -m)" -R true 2>/dev/null && norand=(setarch "$(uname -m)" -R)
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "${norand[@]}" ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs" --timeout 600

fuzz_seconds=${FUZZ_SECONDS:-}
[[ -z $fuzz_seconds && -n ${CI:-} ]] && fuzz_seconds=30
if [[ -n $fuzz_seconds && -x tests/fuzz/run.sh ]]; then
  echo "== Fuzzing (${fuzz_seconds}s per target)"
  # Only the fuzz targets: the rest of this tree is compiled with coverage
  # instrumentation that only the fuzzer's link provides.
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTARV_BUILD_FUZZ=ON "${no_gui[@]}" >/dev/null
  cmake --build build-fuzz -j "$jobs" --target json_fuzz string_fuzz
  tests/fuzz/run.sh build-fuzz "$fuzz_seconds"
fi

echo "== Full suite"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

echo "== Windows build under Wine"
scripts/test-windows.sh
