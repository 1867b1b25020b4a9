#!/usr/bin/env bash
# test-package.sh [build dir]: builds the Debian package from a build directory
# (default build/, as scripts/test.sh leaves it), lists its files and checks them:
# the paths of the executable, menu entry, icons and metainfo; the dependencies;
# the .desktop file with desktop-file-validate and the metainfo with appstreamcli;
# and the packaged program itself: --version, --help naming the per-user data
# directory as the place of its files without creating it, and a first start
# (offscreen) that creates that directory and keeps running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}

fail() {
    echo "test-package: FAIL: $*" >&2
    exit 1
}

deb=$("$root/scripts/package.sh" "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$work/contents"
awk '{ print $NF }' "$work/contents" | sed 's|^\./|/|' >"$work/paths"

desktop=$(grep -E '^/usr/share/applications/[^/]+\.desktop$' "$work/paths" || true)
[ "$(printf '%s\n' "$desktop" | grep -c .)" -eq 1 ] || fail "expected one .desktop file, got: ${desktop:-none}"
id=$(basename "$desktop" .desktop)
expected=(/usr/bin/zakaz "$desktop" "/usr/share/metainfo/$id.metainfo.xml"
          /usr/share/icons/hicolor/scalable/apps/zakaz.svg)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/zakaz.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/paths" || fail "missing $path"
done
# Nothing outside /usr: the program's files go to the user's directory, never into the package's.
if grep -v '^/usr/' "$work/paths" | grep -v '^/$' | grep -q .; then
    fail "files outside /usr: $(grep -v '^/usr/' "$work/paths" | grep -v '^/$' | tr '\n' ' ')"
fi

depends=$(dpkg-deb --field "$deb" Depends)
echo "== Depends: $depends"
for p in libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libqt5sql5 libqt5sql5-sqlite libqt5svg5 libxlsxwriter4 libminizip1 \
    qttranslations5-l10n libcurl4; do
    printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$p" || fail "Depends lacks $p"
done
# Every dependency is a package this Debian knows (one of its alternatives, for "a | b").
while IFS= read -r group; do
    known=0
    for p in $(printf '%s\n' "$group" | tr '|' '\n' | sed 's/^ *//; s/ .*//'); do
        apt-cache show "$p" >/dev/null 2>&1 && known=1
    done
    [ "$known" -eq 1 ] || fail "Depends names $group, which is not a Debian package here"
done < <(printf '%s\n' "$depends" | tr ',' '\n')

dpkg-deb -x "$deb" "$work/root"
echo "== desktop-file-validate $desktop"
out=$(desktop-file-validate "$work/root$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Categories=Office;' "$work/root$desktop" || fail "the menu entry is not in Office"
for key in 'Name\[ru\]' 'Comment\[ru\]'; do
    grep -q "^$key=" "$work/root$desktop" || fail "the menu entry has no $key"
done
echo "== appstreamcli validate $id.metainfo.xml"
appstreamcli validate --no-net --strict "$work/root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "appstreamcli validate"
for size in 16 22 24 32 48 64 128 256; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/zakaz.png" | grep -q "PNG image data, $size x $size," \
        || fail "icon ${size}x${size} is not a PNG of that size"
done

# The packaged program, run from the unpacked tree with a clean environment and
# no display: it answers without a window, and sees itself as installed.
home="$work/home"
mkdir -p "$home"
run() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$work/root/usr/bin/zakaz" "$@"; }
version=$(run --version) || fail "zakaz --version failed"
echo "== zakaz --version: $version"
grep -q 'версия' <<<"$version" || fail "zakaz --version is not in Russian"
help=$(run --help) || fail "zakaz --help failed"
grep -q '^Использование:' <<<"$help" || fail "zakaz --help is not in Russian: $help"
grep -qxF "Сейчас: $home/.local/share/zakaz" <<<"$help" || fail "the installed program does not use the user's data directory: $help"
[ ! -e "$home/.local/share/zakaz" ] || fail "zakaz --help created the data directory"
# First start: the registration dialog waits for the customer, so the program is
# still running when timeout stops it (124); it must not have failed before.
rc=0
env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
    timeout 10 "$work/root/usr/bin/zakaz" >"$work/start.log" 2>&1 || rc=$?
[ "$rc" -eq 124 ] || fail "zakaz stopped on its own at first start (exit $rc): $(cat "$work/start.log")"
[ -d "$home/.local/share/zakaz" ] || fail "the first start did not create $home/.local/share/zakaz"
[ "$(ls -A "$work/root/usr/bin")" = zakaz ] || fail "the program wrote beside its executable: $(ls -A "$work/root/usr/bin")"
echo "test-package: OK"
