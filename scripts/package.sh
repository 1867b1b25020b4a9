#!/usr/bin/env bash
# package.sh [build dir]: builds the Debian package zakaz_<version>_<arch>.deb and
# prints its path. Without an argument it configures a release build in
# build-package/; a build directory that is configured already (build/ of
# scripts/test.sh) is built and packaged as it is. Install the result with
#   sudo apt-get install ./build-package/zakaz_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-package"}
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)

"$root/scripts/install-deps.sh" >&2
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >&2
fi
cmake --build "$dir" --parallel "$(nproc)" >&2
rm -f "$dir"/zakaz_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/zakaz_*.deb
