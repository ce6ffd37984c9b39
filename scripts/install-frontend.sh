#!/usr/bin/env bash
# Installs the front-end's npm packages exactly as package-lock.json pins them, when they are
# missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[ -f package-lock.json ] || exit 0
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
fi
