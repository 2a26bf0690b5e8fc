#!/usr/bin/env bash
# Pictures of each tab in the light and the dark appearance, taken from the real
# window under a virtual X server, saved to docs/screenshots/; then the editor
# with a timed transcript of a speech sample (the JFK "ask not" recording) and
# the translation, find-and-replace and About windows over it.
#
#   scripts/screenshots.sh [build-dir] [speech-sample]
#       build-dir      default: build
#       speech-sample  default: /work/shared/media/jfk.flac (the player stays
#                      empty when the file is missing)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
sample="${2:-/work/shared/media/jfk.flac}"
out="$here/docs/screenshots"

cmake --build "$build" --target vocalune-pro-screenshots -j2
mkdir -p "$out"
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/app/vocalune-pro-screenshots" "$out" "$sample"
echo "saved to $out"
