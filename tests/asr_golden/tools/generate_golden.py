#!/usr/bin/env python3
"""Writes the golden transcriptions of the speech runtime's tests.

Reference: faster-whisper 1.2.1 (CTranslate2) on the CPU in float32 with its default options
(beam 5, language detection), over every sample of ../data and the shared recordings.
Usage: /opt/vp-ref-venv/bin/python generate_golden.py [model ...]
Models are looked up under $VP_MODELS_DIR or ~/.vocalune-pro/models. Not run by the tests.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

from faster_whisper import WhisperModel
import faster_whisper

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
SHARED = HERE.parents[3] / "shared" / "media"
MODELS = Path(os.environ.get("VP_MODELS_DIR", Path.home() / ".vocalune-pro" / "models"))

SAMPLES = ([SHARED / "jfk.flac", SHARED / "stereo_diarization.wav"] + sorted(DATA.glob("*.flac"))
           + sorted(DATA.glob("*.mp3")))

# Samples whose compressed audio this system's FFmpeg (5.1, Debian 12) decodes differently from
# the FFmpeg inside PyAV (6.1 and later: PyAV 12.3 and 18.1 agree with each other): 98 of the
# 1,248 MP3 frames of multilingual.mp3 differ by up to 0.076. The resampling agrees sample for
# sample, so these are decoded by the `ffmpeg` command to 16 kHz mono 16-bit (what the program
# reads) and the reference transcribes those samples.
SYSTEM_DECODED = {"multilingual.mp3"}


def system_decoded(path):
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-f", "s16le",
                          "-ac", "1", "-ar", "16000", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(pcm, dtype="<i2").astype(np.float32) / 32768.0


def ffmpeg_version():
    return subprocess.run(["ffmpeg", "-version"], check=True, capture_output=True,
                          text=True).stdout.split("\n")[0]


def run(model_name, compute_type, only=None):
    model = WhisperModel(str(MODELS / model_name), device="cpu", compute_type=compute_type,
                         cpu_threads=2)
    out = {"runtime": f"faster-whisper {faster_whisper.__version__}", "model": model_name,
           "compute_type": compute_type, "options": "beam_size=5, defaults", "files": {}}
    for sample in SAMPLES:
        if only and sample.name not in only:
            continue
        audio = system_decoded(sample) if sample.name in SYSTEM_DECODED else str(sample)
        segments, info = model.transcribe(audio, beam_size=5)
        segs = []
        for s in segments:
            segs.append({"id": s.id, "seek": s.seek, "start": s.start, "end": s.end,
                         "text": s.text, "tokens": list(s.tokens),
                         "temperature": s.temperature, "avg_logprob": s.avg_logprob,
                         "compression_ratio": s.compression_ratio,
                         "no_speech_prob": s.no_speech_prob})
        out["files"][sample.name] = {
            "duration": info.duration, "language": info.language,
            "language_probability": info.language_probability, "segments": segs}
        if sample.name in SYSTEM_DECODED:
            out["files"][sample.name]["decoded_by"] = ffmpeg_version()
        print(model_name, compute_type, sample.name, info.language, len(segs), flush=True)
    return out


def main():
    # Arguments: model names, "--only FILE" (repeatable) to refresh some samples only, and
    # "--compute TYPE" (repeatable) to refresh only those compute types.
    args = sys.argv[1:]
    flags = ("--only", "--compute")
    only = [args[i + 1] for i, a in enumerate(args) if a == "--only"]
    computes = [args[i + 1] for i, a in enumerate(args) if a == "--compute"] or ["float32", "int8"]
    models = [a for i, a in enumerate(args) if a not in flags and (i == 0 or args[i - 1] not in flags)]
    for name in models or ["tiny.en", "base"]:
        for ct in computes:
            path = DATA / f"golden_{name}_{ct}.json"
            res = run(name, ct, only)
            if only and path.exists():
                old = json.loads(path.read_text(encoding="utf-8"))
                old["files"].update(res["files"])
                res = old
            path.write_text(json.dumps(res, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
