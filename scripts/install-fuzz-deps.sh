#!/usr/bin/env bash
# Installs what the fuzz build needs beyond install-deps.sh: clang 14 with libFuzzer and the
# sanitizer runtimes, and LLVM's OpenMP runtime for the speech runtime built by clang.
# Idempotent: apt is only called when something is missing.
set -euo pipefail

PACKAGES=(clang-14 libclang-rt-14-dev libomp-14-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-fuzz-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
