#!/usr/bin/env bash
# Pictures of each tab in the light and the dark appearance, taken from the real
# window under a virtual X server, saved to docs/screenshots/.
#
#   scripts/screenshots.sh [build-dir]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="$here/docs/screenshots"

cmake --build "$build" --target vocalune-pro-screenshots -j2
mkdir -p "$out"
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x900x24" "$build/app/vocalune-pro-screenshots" "$out"
echo "saved to $out"
