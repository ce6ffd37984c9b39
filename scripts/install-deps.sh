#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only those missing,
# so `make run` and `make test` work on a fresh Debian 12 machine.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libsqlite3-dev nlohmann-json3-dev libboost1.81-dev
    libcurl4-openssl-dev libsodium-dev libbrotli-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin libx11-dev libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils chromium fonts-noto-cjk
    wrk hyperfine nginx-light curl ca-certificates
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
