#!/usr/bin/env bash
# Installs what `make fuzz` needs on top of the build's own packages: Debian's clang, the
# compiler runtime that holds libFuzzer and the sanitizers, and llvm-symbolizer for readable
# stack traces. Only what is missing is installed.
set -euo pipefail

packages=(clang libclang-rt-14-dev llvm)

exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
