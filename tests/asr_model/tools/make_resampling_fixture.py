#!/usr/bin/env python3
"""Writes ../data/resampled_reference.json: what the reference front end (faster-whisper's
decode_audio, PyAV) makes of the resampling samples, as 16 kHz mono 16-bit samples (their count
and SHA-256). The samples themselves were made with sox and are committed:
  sox -n -r 44100 -c 2 -b 16 sweep_44k_stereo.flac synth 1.5 sine 200-7000 sine 440 gain -6
  sox -n -r 22050 -c 1 -b 16 sweep_22k_mono.flac synth 1.5 sine 100-9000 gain -3
  sox -n -r 8000 -c 1 -b 16 sweep_8k_mono.wav synth 1.5 sine 300-3500 gain -3
Usage: /work/venvs/fw/bin/python make_resampling_fixture.py. Not run by the tests.
"""
import hashlib
import json
from pathlib import Path

import av
import faster_whisper
import numpy as np
from faster_whisper.audio import decode_audio

DATA = Path(__file__).resolve().parent.parent / "data"
FILES = ["sweep_44k_stereo.flac", "sweep_22k_mono.flac", "sweep_8k_mono.wav"]


def main():
    out = {"reference": f"faster-whisper {faster_whisper.__version__} decode_audio (PyAV {av.__version__})",
           "files": {}}
    for name in FILES:
        audio = decode_audio(str(DATA / name))
        pcm = np.round(audio * 32768).astype("<i2")
        assert (pcm.astype(np.float32) / 32768 == audio).all()
        out["files"][name] = {"samples": len(audio), "sha256": hashlib.sha256(pcm.tobytes()).hexdigest()}
    (DATA / "resampled_reference.json").write_text(json.dumps(out, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
