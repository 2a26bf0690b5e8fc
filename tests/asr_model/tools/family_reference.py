#!/usr/bin/env python3
"""Prints the reference runtime's numbers for the synthetic family folders of
model_families_test.cpp, as rows of its kReference table.

Run by hand (never by the tests) in an environment with faster-whisper 1.2.1 and ctranslate2:

    VP_SYNTHETIC_MODELS_DIR=/tmp/families build/tests/asr_model/test_asr_model \\
        --gtest_filter='ModelFamilies.TokenizerFindsTheFamilySpecialTokens'
    python3 family_reference.py /tmp/families

For each folder: jfk.flac's first window at the folder's mel count, the most likely language
and its probability (multilingual folders), and the most likely first token after the start of
a transcript without timestamps, with its logit (float32).
"""

import os
import sys

import numpy as np
from faster_whisper import WhisperModel
from faster_whisper.audio import decode_audio

HERE = os.path.dirname(os.path.abspath(__file__))
JFK = os.path.join(HERE, "..", "..", "..", "..", "shared", "media", "jfk.flac")


def main(root):
    audio = decode_audio(JFK)
    for name in sorted(os.listdir(root)):
        model = WhisperModel(os.path.join(root, name), device="cpu", compute_type="float32")
        features = model.feature_extractor(audio)
        window = np.zeros((features.shape[0], 3000), dtype=np.float32)
        used = min(3000, features.shape[1])
        window[:, :used] = features[:, :used]
        encoded = model.encode(window)
        tok = model.hf_tokenizer
        sot = tok.token_to_id("<|startoftranscript|>")
        prompt = [sot]
        language, probability = "", 1.0
        if model.model.is_multilingual:
            language, probability = model.model.detect_language(encoded)[0][0]
            language = language[2:-2]
            prompt += [tok.token_to_id("<|en|>"), tok.token_to_id("<|transcribe|>")]
        prompt.append(tok.token_to_id("<|notimestamps|>"))
        result = model.model.generate(encoded, [prompt], max_length=len(prompt) + 1, beam_size=1,
                                      return_logits_vocab=True, suppress_blank=False,
                                      suppress_tokens=[])[0]
        logits = np.asarray(result.logits[0][0], dtype=np.float64)
        top = int(np.argmax(logits))
        print('    {"%s", "%s", %.6f, %d, %.5f},' % (name, language, probability, top, logits[top]))


if __name__ == "__main__":
    main(sys.argv[1])
