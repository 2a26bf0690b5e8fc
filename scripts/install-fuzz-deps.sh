#!/usr/bin/env bash
# Installs what the fuzz build needs beyond install-deps.sh: clang 14 with libFuzzer and the
# sanitizer runtimes, and LLVM's OpenMP runtime for the speech runtime built by clang.
# Idempotent: apt is only called when something is missing.
set -euo pipefail

PACKAGES=(clang-14 libclang-rt-14-dev libomp-14-dev)

# shellcheck source=apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing install-fuzz-deps "${PACKAGES[@]}"
