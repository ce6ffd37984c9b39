#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only those missing,
# so `make run` and `make test` work on a fresh Debian 12 machine.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libsqlite3-dev nlohmann-json3-dev libboost1.81-dev
    libcurl4-openssl-dev libsodium-dev libbrotli-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin libx11-dev libxtst-dev desktop-file-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils chromium fonts-noto-cjk
    wrk hyperfine nginx-light curl ca-certificates
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
