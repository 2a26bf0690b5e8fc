#!/usr/bin/env python3
"""Writes the golden word timings of the word-timing tests.

    make_goldens.py faster-whisper   (in a virtualenv with faster-whisper 1.2.1)
        faster-whisper's WhisperModel.transcribe(beam_size=5, word_timestamps=True) on the CPU,
        float32 and int8, with the installed tiny.en and base folders.
    make_goldens.py openai-whisper   (in a virtualenv with openai-whisper 20250625, see
        tests/asr_openai/tools/generate_openai_golden.py for how it is made)
        openai-whisper's transcribe(word_timestamps=True) with its defaults, float32, on .pt
        checkpoints converted from the same folders by tests/asr_openai/tools/make_checkpoint.py,
        with the alignment heads of openai-whisper's table for the size (what load_model(name)
        sets; a checkpoint loaded from a path would get the second half of the layers instead).

Samples: jfk.flac and the espeak samples of tests/asr_golden/data. Not run by the tests.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
GOLDEN_SAMPLES = HERE.parents[1] / "asr_golden" / "data"
# The shared recordings: beside the checkout (or its worktree folder), or $VP_SHARED_MEDIA.
SHARED = Path(os.environ.get("VP_SHARED_MEDIA") or next(
    (p / "shared" / "media" for p in HERE.parents if (p / "shared" / "media" / "jfk.flac").exists()),
    HERE.parents[3] / "shared" / "media"))
MODELS = Path(os.environ.get("VP_MODELS_DIR", Path.home() / ".vocalune-pro" / "models"))
SAMPLES = [SHARED / "jfk.flac"] + sorted(GOLDEN_SAMPLES.glob("speech_*.flac"))
MODEL_SAMPLES = {"tiny.en": [SHARED / "jfk.flac", GOLDEN_SAMPLES / "speech_en.flac"], "base": SAMPLES}


def segment_record(s, words):
    return {"start": s["start"], "end": s["end"], "text": s["text"],
            "words": [{"start": w["start"], "end": w["end"], "word": w["word"],
                       "probability": w["probability"]} for w in words]}


def faster_whisper_goldens():
    import faster_whisper
    from faster_whisper import WhisperModel

    for name, samples in MODEL_SAMPLES.items():
        for compute in ("float32", "int8"):
            model = WhisperModel(str(MODELS / name), device="cpu", compute_type=compute, cpu_threads=2)
            out = {"runtime": f"faster-whisper {faster_whisper.__version__}", "model": name,
                   "compute_type": compute, "options": "beam_size=5, word_timestamps=True", "files": {}}
            for sample in samples:
                segments, info = model.transcribe(str(sample), beam_size=5, word_timestamps=True)
                segs = [segment_record({"start": s.start, "end": s.end, "text": s.text},
                                       [w._asdict() for w in s.words]) for s in segments]
                out["files"][sample.name] = {"language": info.language, "segments": segs}
                print(name, compute, sample.name, len(segs), flush=True)
            path = DATA / f"words_faster_whisper_{name}_{compute}.json"
            path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


def openai_whisper_goldens():
    import torch
    import whisper

    torch.set_num_threads(2)
    converter = HERE.parents[1] / "asr_openai" / "tools" / "make_checkpoint.py"
    with tempfile.TemporaryDirectory() as tmp:
        for name, samples in MODEL_SAMPLES.items():
            ckpt = Path(tmp) / f"{name}.pt"
            subprocess.run([sys.executable, str(converter), "convert", str(MODELS / name), str(ckpt)], check=True)
            model = whisper.load_model(str(ckpt), device="cpu")
            model.set_alignment_heads(whisper._ALIGNMENT_HEADS[name])
            out = {"runtime": f"openai-whisper {whisper.__version__}", "torch": torch.__version__, "model": name,
                   "options": "transcribe() defaults, word_timestamps=True", "files": {}}
            for sample in samples:
                r = model.transcribe(str(sample), verbose=None, word_timestamps=True)
                segs = [segment_record(s, s.get("words", [])) for s in r["segments"]]
                out["files"][sample.name] = {"language": r["language"], "segments": segs}
                print(name, sample.name, len(segs), flush=True)
            path = DATA / f"words_openai_whisper_{name}.json"
            path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    DATA.mkdir(exist_ok=True)
    which = sys.argv[1] if len(sys.argv) > 1 else ""
    if which == "faster-whisper":
        faster_whisper_goldens()
    elif which == "openai-whisper":
        openai_whisper_goldens()
    else:
        sys.exit("usage: make_goldens.py faster-whisper|openai-whisper")
