#!/usr/bin/env bash
# check-format.sh: fails, naming the files, when a C++ file of the project differs
# from what clang-format makes of it with the committed .clang-format.
# Fix with: cmake --build build --target format
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format is missing (Debian package clang-format, see scripts/install-deps.sh)" >&2
    exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
    if ! "$clang_format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(git ls-files -z -- '*.cpp' '*.h')

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: not formatted with clang-format:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: all files formatted"
