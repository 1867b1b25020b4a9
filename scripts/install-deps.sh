#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Idempotent: does nothing when everything is already there. Needs root (or sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev libqt5svg5
    libxlsxwriter-dev libminizip-dev zlib1g-dev
    python3 python3-pyftpdlib python3-aiosmtpd python3-openpyxl
    openssl sqlite3 xvfb xauth fonts-liberation xdg-utils
    dpkg-dev file desktop-file-utils appstream
    clang-format clang-tidy git
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
