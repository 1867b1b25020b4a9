#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Generates the locale ru_RU.UTF-8 the tests also run in. Idempotent: does nothing
# when everything is already there. Needs root (or sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev libqt5svg5 qttranslations5-l10n
    libxlsxwriter-dev libminizip-dev zlib1g-dev libsqlite3-dev libcurl4-openssl-dev ca-certificates
    python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-openpyxl
    openssl sqlite3 xvfb xauth fonts-liberation xdg-utils locales
    dpkg-dev file desktop-file-utils appstream
    clang-format clang-tidy git
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run in the customer's usual locale too (ru_RU.UTF-8); a fresh system has only C.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
    echo "Generating the locale ru_RU.UTF-8"
    if grep -q '^# *ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        $SUDO sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
