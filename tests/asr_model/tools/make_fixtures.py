#!/usr/bin/env python3
"""Writes the golden numbers of tests/asr_model/data from the reference implementation.

Run by hand (never by the tests) in a scratch environment that has faster-whisper 1.2.1 and
ctranslate2 installed:

    python3 make_fixtures.py [models_dir]

models_dir defaults to $VP_MODELS_DIR or ~/.vocalune-pro/models and must hold tiny.en and base.
Everything written is small: slices, statistics and top-k lists rather than whole tensors.
"""

import json
import math
import os
import sys

import ctranslate2
import numpy as np
import tokenizers
from faster_whisper.audio import decode_audio, pad_or_trim
from faster_whisper.feature_extractor import FeatureExtractor
from faster_whisper.tokenizer import Tokenizer

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
SHARED = os.path.join(HERE, "..", "..", "..", "..", "shared")
JFK = os.path.join(SHARED, "media", "jfk.flac")

ENCODER_ROWS = [0, 1, 100, 750, 1499]
FIXED_IDS = [0, 13, 50256, 50257, 50362, 50363]
TOP_K = 10
STEPS = 8


def synthetic_signal(n):
    """Deterministic test tone + chirp + LCG noise; mirrored by the C++ test."""
    t = np.arange(n, dtype=np.float64)
    state = 12345
    noise = np.empty(n, dtype=np.float64)
    for i in range(n):
        state = (state * 1103515245 + 12345) % (1 << 31)
        noise[i] = state / float(1 << 31) * 2.0 - 1.0
    x = (0.3 * np.sin(2 * math.pi * 440.0 * t / 16000.0)
         + 0.2 * np.sin(2 * math.pi * (100.0 + 3000.0 * t / n) * t / 16000.0)
         + 0.05 * noise)
    return x.astype(np.float32)


def write_json(name, obj):
    with open(os.path.join(DATA, name), "w") as f:
        json.dump(obj, f, indent=1)
        f.write("\n")


def floats(a):
    return [float(x) for x in np.asarray(a, dtype=np.float64).ravel()]


def audio_fixture():
    audio = decode_audio(JFK)
    write_json("audio_jfk.json", {
        "samples": int(audio.size),
        "sum": float(audio.astype(np.float64).sum()),
        "sum_squares": float((audio.astype(np.float64) ** 2).sum()),
        "slice_start": 48000,
        "slice": floats(audio[48000:48064]),
    })
    return audio


def mel_fixtures():
    signal = synthetic_signal(16000)
    desc = {"signal_samples": 16000, "padding": 160}
    for n_mels in (80, 128):
        feats = FeatureExtractor(feature_size=n_mels)(signal, padding=160)
        feats.astype("<f4").tofile(os.path.join(DATA, "mel_synthetic_%d.f32" % n_mels))
        desc["frames_%d" % n_mels] = int(feats.shape[1])
    write_json("mel_synthetic.json", desc)


def window_features(audio, n_mels):
    feats = FeatureExtractor(feature_size=n_mels)(audio)
    return pad_or_trim(feats[:, :3000])


def logits_summary(row):
    row = np.asarray(row, dtype=np.float64)
    top = np.argsort(-row, kind="stable")[:TOP_K]
    m = row.max()
    return {
        "top_ids": [int(i) for i in top],
        "top_logits": floats(row[top]),
        "logsumexp": float(m + np.log(np.exp(row - m).sum())),
        "fixed_logits": floats(row[[i for i in FIXED_IDS if i < row.size]]),
    }


def model_fixture(models_dir, name, compute_type, prompt_fn, audio):
    path = os.path.join(models_dir, name)
    model = ctranslate2.models.Whisper(path, device="cpu", compute_type=compute_type,
                                       intra_threads=2)
    feats = window_features(audio, model.n_mels)
    encoded = model.encode(ctranslate2.StorageView.from_array(np.ascontiguousarray(feats[None])),
                           to_cpu=True)
    enc = np.array(encoded)[0]
    tokenizer = Tokenizer(tokenizers.Tokenizer.from_file(os.path.join(path, "tokenizer.json")),
                          model.is_multilingual, task="transcribe", language="en")
    prompt = prompt_fn(tokenizer)
    result = model.generate(encoded, [prompt], beam_size=1, return_logits_vocab=True,
                            suppress_blank=False, suppress_tokens=[], max_length=448)[0]
    tokens = [int(t) for t in result.sequences_ids[0]]
    steps = [logits_summary(np.array(v)) for v in result.logits[0][:STEPS]]
    return {
        "model": name,
        "compute_type": compute_type,
        "encoder": {
            "shape": list(enc.shape),
            "rows": ENCODER_ROWS,
            "row_values": [floats(enc[r]) for r in ENCODER_ROWS],
            "row_mean": floats(enc.mean(axis=1)),
            "row_std": floats(enc.std(axis=1)),
        },
        "prompt": [int(t) for t in prompt],
        "greedy_tokens": tokens,
        "fixed_ids": FIXED_IDS,
        "steps": steps,
    }


def main():
    models_dir = (sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VP_MODELS_DIR")
                  or os.path.expanduser("~/.vocalune-pro/models"))
    os.makedirs(DATA, exist_ok=True)
    audio = audio_fixture()
    mel_fixtures()
    english = lambda t: [t.sot, t.no_timestamps]
    multilingual = lambda t: list(t.sot_sequence) + [t.no_timestamps]
    for name, prompt_fn in (("tiny.en", english), ("base", multilingual)):
        for compute_type in ("float32", "int8"):
            fixture = model_fixture(models_dir, name, compute_type, prompt_fn, audio)
            write_json("whisper_%s_%s_jfk.json" % (name, compute_type), fixture)
            print(name, compute_type, fixture["greedy_tokens"][:12])


if __name__ == "__main__":
    main()
