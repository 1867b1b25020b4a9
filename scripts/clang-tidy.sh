#!/usr/bin/env bash
# clang-tidy.sh <build dir>: runs the checks of .clang-tidy on every C++ source of ours that the build compiles
# (src/, tests/, bench/; not the generated moc and uic files) and fails on any finding.
# The build directory needs compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS, on by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
[ -f "$dir/compile_commands.json" ] || { echo "clang-tidy.sh: no $dir/compile_commands.json" >&2; exit 1; }
# Our headers are checked where a source of ours includes them; the generated ones under the build directory are not.
"$tidy" -p "$dir" -quiet -j "$(nproc)" -header-filter="^$root/(src|tests|bench)/" \
    "^$root/(src|tests|bench)/.*\.cpp\$" > "$dir/clang-tidy.log" 2>&1 || {
    grep -E "(warning|error):" "$dir/clang-tidy.log" | sort -u >&2 || cat "$dir/clang-tidy.log" >&2
    echo "clang-tidy.sh: findings above (full output in $dir/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: clean"
