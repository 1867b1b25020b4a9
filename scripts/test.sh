#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the project (warnings are errors) and runs
# every test, clang-tidy on the whole tree and the core-only link (the corelink test); no include loops.
# With --sanitize the tests run again in a build with AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh" # the C++ sources as clang-format writes them
python3 "$root/scripts/check-include-loops.py" # no two units of ours include each other

export QT_QPA_PLATFORM=offscreen
"$root/scripts/build.sh" "$root/build" -DZAKAZ_WERROR=ON
"$root/scripts/clang-tidy.sh" "$root/build" # .clang-tidy's checks on every source of ours, clean
(cd "$root/build" && ctest --output-on-failure --timeout 600)
"$root/scripts/test-package.sh" "$root/build" # the Debian package of that build, its files and metadata

if [ "${1:-}" = "--sanitize" ]; then
    "$root/scripts/build.sh" "$root/build-asan" -DZAKAZ_WERROR=ON -DENABLE_SANITIZERS=ON -DBUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$root/build-asan" && ctest --output-on-failure --timeout 900)
fi
