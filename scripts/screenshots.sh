#!/usr/bin/env bash
# Pictures of the real window under a virtual X server, saved to
# docs/screenshots/, in Portuguese (the default; "-pt" in the names) and in
# English, each in the light and the dark appearance: the window as it opens
# (Portuguese), the queue during a batch, the editor and the settings after it,
# the editor with the timed transcript of a speech sample (the JFK "ask not"
# recording) and the translation (consent and progress), find-and-replace and
# About windows over it.
# The window runs a real batch; only the recogniser's answers are scripted.
#
#   scripts/screenshots.sh [build-dir] [speech-sample]
#       build-dir      default: build
#       speech-sample  default: /work/shared/media/jfk.flac (without it, its
#                      pictures show the first transcription of the batch)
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
