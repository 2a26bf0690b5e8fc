#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vocalune Pro needs.
# Idempotent: packages already present are skipped, and apt is only called when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  # tests
  libgtest-dev libgmock-dev poppler-utils unzip python3 python3-pip openssl desktop-file-utils
  # core
  nlohmann-json3-dev libspdlog-dev libfmt-dev libcurl4-openssl-dev libssl-dev ca-certificates
  libzip-dev zlib1g-dev libpango1.0-dev libcairo2-dev
  fonts-dejavu-core fonts-noto-core fonts-droid-fallback fonts-noto-color-emoji
  # speech runtime
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libfftw3-dev libdnnl-dev libopenblas-dev
  # interface
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxkbcommon-dev
  libsdl2-dev libsdl2-mixer-dev ffmpeg xdg-utils
  # samples, screenshots
  espeak-ng sox xvfb xauth
)

# shellcheck source=apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing install-deps "${PACKAGES[@]}"
