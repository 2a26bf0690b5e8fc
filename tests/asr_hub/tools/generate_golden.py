#!/usr/bin/env python3
"""Writes the golden transcriptions of the hub models' tests.

Reference: faster-whisper 1.2.1 (CTranslate2) on the CPU in float32 with its default options
(beam 5, language detection), on a CTranslate2 folder converted from the same openai/whisper-*
repository the test downloads, as the public faster-whisper repositories are made:
    ct2-transformers-converter --model SNAPSHOT --output_dir DIR \
        --copy_files tokenizer.json preprocessor_config.json --quantization float16
Usage: VENV/bin/python generate_golden.py SIZE CT2_DIR NARRATION.flac [SAMPLE ...]
The narration is bench/transcribe/make_narration.sh's, cut to its first 180 s (the test makes it
the same way). Not run by the tests.
"""
import json
import sys
from pathlib import Path

import faster_whisper
from faster_whisper import WhisperModel

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
GOLDEN_DATA = HERE.parents[1] / "asr_golden" / "data"
SHARED = HERE.parents[3] / "shared" / "media"


def sample_path(name):
    for d in (GOLDEN_DATA, SHARED):
        if (d / name).exists():
            return d / name
    raise FileNotFoundError(name)


def main():
    size, ct2, narration = sys.argv[1:4]
    samples = sys.argv[4:] or ["jfk.flac", "speech_en.flac"]
    model = WhisperModel(ct2, device="cpu", compute_type="float32", cpu_threads=4)
    path = DATA / f"golden_{size}_float32.json"
    out = json.loads(path.read_text()) if path.exists() else {
        "runtime": f"faster-whisper {faster_whisper.__version__}", "model": f"openai/whisper-{size}",
        "compute_type": "float32", "options": "beam_size=5, defaults", "files": {}}
    for name in samples + ["narration_180s.flac"]:
        audio = narration if name == "narration_180s.flac" else str(sample_path(name))
        segments, info = model.transcribe(audio, beam_size=5)
        segs = [{"id": s.id, "seek": s.seek, "start": s.start, "end": s.end, "text": s.text,
                 "tokens": list(s.tokens), "temperature": s.temperature, "avg_logprob": s.avg_logprob,
                 "compression_ratio": s.compression_ratio, "no_speech_prob": s.no_speech_prob}
                for s in segments]
        out["files"][name] = {"duration": info.duration, "language": info.language,
                              "language_probability": info.language_probability, "segments": segs}
        path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
        print(size, name, info.language, len(segs), flush=True)


if __name__ == "__main__":
    main()
