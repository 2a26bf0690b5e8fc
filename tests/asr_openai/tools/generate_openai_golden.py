#!/usr/bin/env python3
"""Writes the golden transcriptions of the "openai-whisper" back-end's tests.

Reference: openai-whisper 20250625 (PyTorch, CPU, float32) with the defaults of its transcribe()
function (greedy at temperature 0, fallback, language detection), on checkpoints converted from
the installed model folders by make_checkpoint.py (the same files the tests read).
Usage: /work/scratch/owvenv/bin/python generate_openai_golden.py
(a virtualenv of Debian's python3 with --system-site-packages, python3-torch installed, and
`pip install --no-deps openai-whisper==20250625 tiktoken numba more-itertools tqdm`). Not run by
the tests.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import torch
import whisper

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
GOLDEN_SAMPLES = HERE.parents[1] / "asr_golden" / "data"
SHARED = HERE.parents[3] / "shared" / "media"
MODELS = Path(os.environ.get("VP_MODELS_DIR", Path.home() / ".vocalune-pro" / "models"))

ESPEAK = sorted(GOLDEN_SAMPLES.glob("speech_*.flac"))
RUNS = {
    "tiny.en": [SHARED / "jfk.flac"],
    "base": [SHARED / "jfk.flac", SHARED / "stereo_diarization.wav"] + ESPEAK,
}


def main():
    torch.set_num_threads(2)
    DATA.mkdir(exist_ok=True)
    only = sys.argv[1:]
    with tempfile.TemporaryDirectory() as tmp:
        for name, samples in RUNS.items():
            if only and name not in only:
                continue
            ckpt = Path(tmp) / f"{name}.pt"
            subprocess.run([sys.executable, str(HERE / "make_checkpoint.py"), "convert", str(MODELS / name),
                            str(ckpt)], check=True)
            model = whisper.load_model(str(ckpt), device="cpu")
            out = {"runtime": f"openai-whisper {whisper.__version__}", "torch": torch.__version__,
                   "model": name, "options": "transcribe() defaults, verbose=False", "files": {}}
            for sample in samples:
                r = model.transcribe(str(sample), verbose=False, condition_on_previous_text=True)
                segs = [{k: s[k] for k in ("id", "seek", "start", "end", "text", "tokens", "temperature",
                                           "avg_logprob", "compression_ratio", "no_speech_prob")}
                        for s in r["segments"]]
                out["files"][sample.name] = {"language": r["language"], "text": r["text"], "segments": segs}
                print(name, sample.name, r["language"], len(segs), flush=True)
            path = DATA / f"golden_openai_{name}.json"
            path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
