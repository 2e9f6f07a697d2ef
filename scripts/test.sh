#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs the whole suite twice,
# once as a normal build (build/) and once with the address and undefined-behaviour
# sanitizers (build-sanitize/), and builds the optimised release once more (build-release/,
# without the test suite). Warnings are errors in all three. Exits non-zero on the first
# failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

jobs=${KOVA_JOBS:-$(nproc)}

run_suite() {
  local dir=$1; shift
  echo "=== configure $dir ($*)"
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@"
  echo "=== build $dir"
  cmake --build "$top/$dir" -j "$jobs"
  echo "=== test $dir"
  ctest --test-dir "$top/$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_WERROR=ON
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON -DKOVA_BUILD_BENCH=OFF \
  -DKOVA_WERROR=ON
# The build most users make (-O3), with the benchmarks that belong to it; its tests are the
# two runs above.
echo "=== configure build-release"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_WERROR=ON \
  -DKOVA_BUILD_TESTS=OFF
echo "=== build build-release"
cmake --build "$top/build-release" -j "$jobs"
echo "=== all tests passed"
