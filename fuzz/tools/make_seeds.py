#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The model seeds are cut down from an installed model folder (default: the tiny.en and base
folders under ~/.vocalune-pro/models): the vocabulary keeps its first byte tokens and every
special token, tokenizer.json keeps a few added tokens, config.json its own members with short
lists. model.bin is written in the converter's layout (version 6) with one variable of each
storage type, a scalar and an alias. Run once; the files are committed."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
MODELS = os.path.expanduser(os.environ.get("VP_MODELS_DIR", "~/.vocalune-pro/models"))
SEP = b"\n=====\n"


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def dumps(value):
    return json.dumps(value, indent=2, ensure_ascii=False) + "\n"


def model_bin():
    def s(text):
        b = text.encode() + b"\0"
        return struct.pack("<H", len(b)) + b

    variables = [
        ("decoder/embeddings/weight", [3, 2], 0, struct.pack("<6f", 0.5, -1.0, 2.0, 0.25, 0.0, 1.5)),
        ("decoder/layer_0/weight", [2, 2], 1, struct.pack("<4b", 1, -2, 127, -127)),
        ("decoder/layer_0/weight_scale", [2], 0, struct.pack("<2f", 63.5, 127.0)),
        ("decoder/layer_0/bias", [2], 4, struct.pack("<2H", 0x3C00, 0xC000)),
        ("decoder/scale_embeddings", [], 2, struct.pack("<h", 1)),
        ("encoder/num_heads", [], 3, struct.pack("<i", 2)),
        ("encoder/bf16", [2], 5, struct.pack("<2H", 0x3F80, 0xBF80)),
    ]
    out = struct.pack("<I", 6) + s("WhisperSpec") + struct.pack("<I", 3) + struct.pack("<I", len(variables))
    for name, shape, dtype, data in sorted(variables):
        out += s(name) + bytes([len(shape)]) + b"".join(struct.pack("<I", d) for d in shape)
        out += bytes([dtype]) + struct.pack("<I", len(data)) + data
    out += struct.pack("<I", 1) + s("decoder/projection/weight") + s("decoder/embeddings/weight")
    return out


def safetensors(tensors):
    """A safetensors file of float16 tensors {name: shape}, every value 0.5 (0x3800)."""
    header, data = {"__metadata__": {"format": "pt"}}, b""
    for name, shape in tensors.items():
        n = 1
        for d in shape:
            n *= d
        header[name] = {"dtype": "F16", "shape": shape, "data_offsets": [len(data), len(data) + 2 * n]}
        data += b"\x00\x38" * n
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-(8 + len(text)) % 8)
    return struct.pack("<Q", len(text)) + text + data


def transformers_whisper(d=4, mels=2, audio=2, text=2, vocab=6, ffn=8):
    """A transformers Whisper folder's weights and config.json at the smallest sizes."""
    t = {"model.encoder.conv1.weight": [d, mels, 3], "model.encoder.conv1.bias": [d],
         "model.encoder.conv2.weight": [d, d, 3], "model.encoder.conv2.bias": [d],
         "model.encoder.embed_positions.weight": [audio, d], "model.encoder.layer_norm.weight": [d],
         "model.encoder.layer_norm.bias": [d], "model.decoder.embed_tokens.weight": [vocab, d],
         "model.decoder.embed_positions.weight": [text, d], "model.decoder.layer_norm.weight": [d],
         "model.decoder.layer_norm.bias": [d]}
    for side, attentions in (("encoder", ["self_attn"]), ("decoder", ["self_attn", "encoder_attn"])):
        p = "model.%s.layers.0." % side
        for a in attentions:
            for proj in ("q_proj", "k_proj", "v_proj", "out_proj"):
                t[p + a + "." + proj + ".weight"] = [d, d]
                if proj != "k_proj":
                    t[p + a + "." + proj + ".bias"] = [d]
            t[p + a + "_layer_norm.weight"] = [d]
            t[p + a + "_layer_norm.bias"] = [d]
        t[p + "fc1.weight"], t[p + "fc1.bias"] = [ffn, d], [ffn]
        t[p + "fc2.weight"], t[p + "fc2.bias"] = [d, ffn], [d]
        t[p + "final_layer_norm.weight"], t[p + "final_layer_norm.bias"] = [d], [d]
    config = {"model_type": "whisper", "d_model": d, "num_mel_bins": mels, "vocab_size": vocab,
              "max_source_positions": audio, "max_target_positions": text, "encoder_layers": 1,
              "decoder_layers": 1, "encoder_attention_heads": 2, "decoder_attention_heads": 2,
              "encoder_ffn_dim": ffn, "decoder_ffn_dim": ffn}
    return safetensors(t), dumps(config).encode()


def main():
    # project files: schema 2 as saved, schema 1 with legacy words, a bare minimum
    segs = [{"start": 0.0, "end": 2.5, "text": " Olá, mundo."}, {"start": 2.5, "end": 5.04, "text": " Tudo bem?"}]
    project = {
        "app": "Vocalune Pro", "version": "1.0.0", "schema_version": 2,
        "config": {"engine": "faster-whisper", "model": "base", "device": "auto", "compute": "int8",
                   "language": "pt", "timestamps": True, "formats": ["txt", "srt"], "theme": "Dark",
                   "ui_language": "pt"},
        "queue": [{"id": "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "path": "/media/talk.mp3", "status": "COMPLETED",
                   "progress": 100, "segments": segs, "error": None, "error_stage": None,
                   "result_id": "a1b2c3d4e5f60718293a4b5c6d7e8f90"},
                  {"id": "11111111111111111111111111111111", "path": "/media/broken.wav", "status": "ERROR",
                   "progress": 0, "segments": None, "error": "Falha", "error_stage": "transcription",
                   "result_id": None}],
        "results": {
            "a1b2c3d4e5f60718293a4b5c6d7e8f90": {
                "id": "a1b2c3d4e5f60718293a4b5c6d7e8f90", "display_name": "talk.mp3 (/media)", "segments": segs,
                "exported_paths": ["/media/talk.txt", "/media/talk.srt"], "language": "pt",
                "original_path": "/media/talk.mp3", "edited_text": "[00:00 - 00:02] Olá, mundo.\n",
                "edited_mode_timestamps": True, "variant": "original"},
            "b1b2c3d4e5f60718293a4b5c6d7e8f90": {
                "id": "b1b2c3d4e5f60718293a4b5c6d7e8f90", "display_name": "talk.mp3 (/media) [English]",
                "segments": [{"start": 0.0, "end": 2.5, "text": " Hello, world."}], "language": "en",
                "original_path": None, "edited_text": None, "edited_mode_timestamps": None,
                "variant": "translation", "source_result_id": "a1b2c3d4e5f60718293a4b5c6d7e8f90",
                "translation_report": {"total": 1, "translated": 1, "failed": 0,
                                       "services": {"MyMemory": 1}, "errors": []}}}}
    put("fuzz_project_load", "schema2.vpro", dumps(project))
    legacy = {"config": {"engine": "faster-whisper"},
              "queue": [{"path": "a.mp3", "status": "Concluído"}, {"path": "b.mp3", "status": "Transcrevendo..."},
                        {"path": "c.mp3"}]}
    put("fuzz_project_load", "schema1.vpro", dumps(legacy))
    put("fuzz_project_load", "schema_text.vpro", '{"schema_version": "2", "config": {}, "queue": [], "results": {}}\n')

    # transcripts as `vocalune convert` reads them
    put("fuzz_transcript_json", "export.json", dumps({"text": "Olá, mundo.\nTudo bem?", "segments": segs}))
    put("fuzz_transcript_json", "array.json", '[{"start": "1.5", "end": 2, "text": 7}, {"start": 1.5, "end": 1.5}]')

    # translation answers: first byte picks MyMemory (0), Lingva (1), Google GTX (2)
    put("fuzz_translation_answer", "mymemory",
        b"\x00" + json.dumps({"responseData": {"translatedText": "Hello, world.", "match": 1},
                              "responseStatus": 200, "matches": []}, ensure_ascii=False).encode())
    put("fuzz_translation_answer", "mymemory_warning",
        b"\x00" + b'{"responseData":{"translatedText":"MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS"}}')
    put("fuzz_translation_answer", "lingva", b"\x01" + b'{"translation":"Hello, world.","info":{}}')
    put("fuzz_translation_answer", "gtx",
        b"\x02" + b'[[["Hello, ","Ol\xc3\xa1, ",null,null,10],["world.","mundo.",null,null,10]],null,"pt",null]')

    # timestamps: numeric text, and eight bytes read as a double
    for name, text in [("text_fraction", "3599.9"), ("text_exponent", " 1e3 "), ("text_negative", "-5"),
                       ("text_hours", "360000")]:
        put("fuzz_timestamps", name, text)
    put("fuzz_timestamps", "double_tie", struct.pack("<d", 1.0005))

    put("fuzz_model_bin", "small.bin", model_bin())

    # vocabulary (+ tokenizer.json), cut from the installed folders
    base = os.path.join(MODELS, "base")
    tiny = os.path.join(MODELS, "tiny.en")
    vocab = json.load(open(os.path.join(base, "vocabulary.json"), encoding="utf-8"))
    keep = vocab[:40] + [t for t in vocab if t.startswith("<|") and not t[2:3].isdigit()] + ["<|0.00|>", "<|0.02|>"]
    added = json.load(open(os.path.join(base, "tokenizer.json"), encoding="utf-8"))["added_tokens"][:4]
    for i, t in enumerate(added):
        t["id"] = 40 + i
    put("fuzz_model_vocabulary", "vocabulary_json", dumps(keep).encode() + SEP + dumps({"added_tokens": added}).encode())
    lines = open(os.path.join(tiny, "vocabulary.txt"), encoding="utf-8").read().split("\n")
    keep_txt = lines[:40] + [t for t in lines if t.startswith("<|") and not t[2:3].isdigit()] + ["<|0.00|>"]
    put("fuzz_model_vocabulary", "vocabulary_txt", "\n".join(keep_txt) + "\n")
    put("fuzz_model_vocabulary", "added_only",
        "\n".join(keep_txt[:40]) + "\n" + SEP.decode() +
        dumps({"added_tokens": [{"id": 40, "content": "<|endoftext|>"}, {"id": 41, "content": "<|startoftranscript|>"},
                                {"id": 42, "content": "<|notimestamps|>"}]}))

    # config.json (+ preprocessor_config.json) of the synthetic multilingual model the target loads
    cfg = json.load(open(os.path.join(base, "config.json"), encoding="utf-8"))
    cfg["alignment_heads"] = [[0, 1]]
    cfg["suppress_ids"] = cfg["suppress_ids"][:8]
    cfg["lang_ids"] = cfg["lang_ids"][:5]
    put("fuzz_model_config", "config", dumps(cfg).encode() + SEP + dumps({"feature_size": 80}).encode())
    # OpenAI checkpoints: the small broken ones the checkpoint tests use, one per way a file lies
    # (the 5 MB pickle is left out)
    with tempfile.TemporaryDirectory() as tmp:
        tool = os.path.join(HERE, "..", "..", "tests", "asr_openai", "tools", "make_checkpoint.py")
        subprocess.run([sys.executable, tool, "hostile", tmp], check=True)
        for name in sorted(os.listdir(tmp)):
            if name != "huge_pickle.pt":
                put("fuzz_openai_checkpoint", name, open(os.path.join(tmp, name), "rb").read())

    # hub addresses: a URL, then the Location of its redirect
    put("fuzz_hub_url", "redirect_cdn",
        "https://huggingface.co/Systran/faster-whisper-base/resolve/main/model.bin" + SEP.decode() +
        "https://cdn-lfs.hf.co/repos/ab/cd/0123?response-content-disposition=attachment%3B&Expires=1700000000")
    put("fuzz_hub_url", "redirect_path",
        "https://huggingface.co/api/models/Systran/faster-whisper-tiny/revision/main" + SEP.decode() +
        "/Systran/faster-whisper-tiny/resolve/main/model.bin")
    put("fuzz_hub_url", "loopback", "http://127.0.0.1:8080/x" + SEP.decode() + "//[::1]:9/y?z")

    revision = dumps({"_id": "x", "id": "Systran/faster-whisper-tiny",
                      "sha": "d90ca5fe260221311c53c58e660288d3deb8d356",
                      "siblings": [{"rfilename": n} for n in
                                   [".gitattributes", "README.md", "config.json", "model.bin", "tokenizer.json",
                                    "vocabulary.txt"]]})
    put("fuzz_hub_answer", "revision_lfs_redirect", revision + SEP.decode() +
        "HTTP/1.1 302 Found\r\ncontent-type: text/plain\r\n"
        "X-Linked-Etag: \"3e305921506d8872816023e4c273e75d2419fb89b24da97b4fe7bce14170d671\"\r\n"
        "X-Linked-Size: 75538270\r\nLocation: https://cdn-lfs.hf.co/repos/ab/cd/0123\r\n\r\n")
    put("fuzz_hub_answer", "small_file_200", revision + SEP.decode() +
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/2 200\r\nETag: W/\"0123456789abcdef0123456789abcdef01234567\"\r\n"
        "Content-Length: 2250\r\n\r\n")

    put("fuzz_timed_line", "plain", "[00:05 - 00:09] Olá, mundo.")
    put("fuzz_timed_line", "hours_tight", "[01:02:03-01:02:07]   texto\u2028segunda linha")
    put("fuzz_timed_line", "inside_a_note", "Nota [00:10 - x] e [00:12 - 00:15] fim")
    put("fuzz_timed_line", "arabic_digits", "[\u0660\u0661:\u0662\u0663 \u2003- 00:30] نص")

    weights, config = transformers_whisper()
    put("fuzz_safetensors", "whisper_weights", weights)
    put("fuzz_safetensors", "whisper_weights_and_config", weights + SEP + config)
    put("fuzz_safetensors", "one_tensor", safetensors({"t": [2, 3]}))

    put("fuzz_model_config", "config_only", dumps({"suppress_ids": [1, 2], "suppress_ids_begin": [220, 50257]}))


if __name__ == "__main__":
    sys.exit(main())
