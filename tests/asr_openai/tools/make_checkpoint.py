#!/usr/bin/env python3
"""Writes OpenAI Whisper checkpoints (.pt, the zip layout torch.save writes) for the tests.

    make_checkpoint.py convert MODEL_DIR OUT.pt [--dtype float16|float32]
        An installed CTranslate2 Whisper folder (model.bin) renamed and re-split into OpenAI's
        parameter names: the same numbers, loadable by torch.load and by openai-whisper.
    make_checkpoint.py hostile OUT_DIR
        Small hostile or broken checkpoints, one per way a file can lie.

Only the standard library: the pickle opcodes are written by hand (protocol 2, as torch.save).
"""

import io
import struct
import sys
import zipfile
from array import array

# ---------------------------------------------------------------- model.bin (CTranslate2, v4-6)

CT2_TYPES = {0: ("f", 4), 1: ("b", 1), 2: ("h", 2), 3: ("i", 4), 4: ("e", 2), 5: ("bf16", 2)}


def read_model_bin(path):
    data = open(path, "rb").read()
    pos = 0

    def take(n):
        nonlocal pos
        out = data[pos:pos + n]
        if len(out) != n:
            raise SystemExit(f"{path}: truncated")
        pos += n
        return out

    def u32():
        return struct.unpack("<I", take(4))[0]

    def string():
        n = struct.unpack("<H", take(2))[0]
        return take(n)[:-1].decode()

    version = u32()
    if not 4 <= version <= 6:
        raise SystemExit(f"{path}: version {version}")
    string()  # spec name
    u32()  # revision
    variables = {}
    for _ in range(u32()):
        name = string()
        rank = take(1)[0]
        shape = [u32() for _ in range(rank)]
        type_id = take(1)[0]
        nbytes = u32()
        variables[name] = (shape, type_id, take(nbytes))
    for _ in range(u32()):
        alias, target = string(), string()
        variables.setdefault(alias, variables[target])
    return variables


# ---------------------------------------------------------------- pickle opcodes (protocol 2)

class Pickle:
    def __init__(self):
        self.out = io.BytesIO()
        self.out.write(b"\x80\x02")

    def op(self, b):
        self.out.write(b)

    def int(self, n):
        if 0 <= n < 256:
            self.op(b"K" + bytes([n]))
        elif 0 <= n < 65536:
            self.op(b"M" + struct.pack("<H", n))
        elif -2**31 <= n < 2**31:
            self.op(b"J" + struct.pack("<i", n))
        else:
            raw = n.to_bytes(8, "little", signed=True)
            self.op(b"\x8a\x08" + raw)

    def str(self, s):
        b = s.encode()
        self.op(b"X" + struct.pack("<I", len(b)) + b)

    def glob(self, module, name):
        self.op(b"c" + module.encode() + b"\n" + name.encode() + b"\n")

    def tensor(self, storage_type, key, numel, shape, stride, offset=0):
        self.glob("torch._utils", "_rebuild_tensor_v2")
        self.op(b"(")
        self.op(b"(")  # persistent id tuple
        self.str("storage")
        self.glob("torch", storage_type)
        self.str(key)
        self.str("cpu")
        self.int(numel)
        self.op(b"tQ")
        self.int(offset)
        self.op(b"(")
        for d in shape:
            self.int(d)
        self.op(b"t(")
        for s in stride:
            self.int(s)
        self.op(b"t")
        self.op(b"\x89")  # requires_grad False
        self.glob("collections", "OrderedDict")
        self.op(b")R")
        self.op(b"tR")

    def bytes(self):
        return self.out.getvalue() + b"."


def checkpoint_pickle(dims, tensors, storage_type="HalfStorage", extra=None):
    """dims: {name: int}; tensors: [(name, shape, numel, stride, offset)] with storage key = index."""
    p = Pickle()
    p.op(b"}(")
    p.str("dims")
    p.op(b"}(")
    for k, v in dims.items():
        p.str(k)
        p.int(v)
    p.op(b"u")
    p.str("model_state_dict")
    p.glob("collections", "OrderedDict")
    p.op(b")R(")
    for i, (name, shape, numel, stride, offset) in enumerate(tensors):
        p.str(name)
        p.tensor(storage_type, str(i), numel, shape, stride, offset)
    p.op(b"u")
    # What Module.state_dict() carries along and torch.save pickles: a `_metadata` attribute, set
    # on the ordered dict by BUILD.
    p.op(b"}")
    p.str("_metadata")
    p.glob("collections", "OrderedDict")
    p.op(b")R(")
    p.str("")
    p.op(b"}")
    p.str("version")
    p.int(1)
    p.op(b"su")
    p.op(b"sb")
    if extra:
        extra(p)
    p.op(b"u")
    return p.bytes()


def write_archive(path, prefix, pickle_bytes, storages):
    """torch.save's zip layout: stored records, storage data aligned to 64 bytes."""
    with open(path, "wb") as f, zipfile.ZipFile(f, "w", zipfile.ZIP_STORED) as z:
        def add(name, data):
            info = zipfile.ZipInfo(f"{prefix}/{name}", date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            start = f.tell() + 30 + len(info.filename.encode()) + 4
            pad = (-start) % 64
            info.extra = b"FB" + struct.pack("<H", pad) + b"Z" * pad
            z.writestr(info, data)
        add("data.pkl", pickle_bytes)
        add("byteorder", b"little")
        for i, data in enumerate(storages):
            add(f"data/{i}", data)
        add("version", b"3\n")


# ---------------------------------------------------------------- conversion

def rows(blob, shape, itemsize, start, count):
    row = itemsize
    for d in shape[1:]:
        row *= d
    return blob[start * row:(start + count) * row]


def convert(model_dir, out_path, dtype):
    v = read_model_bin(f"{model_dir}/model.bin")
    for name, (shape, type_id, _) in v.items():
        if shape and type_id not in (0, 4):
            raise SystemExit(f"{name}: only float16/float32 folders are converted (type {type_id})")
    n_enc = sum(1 for k in v if k.startswith("encoder/layer_") and k.endswith("/ffn/linear_0/weight"))
    n_dec = sum(1 for k in v if k.startswith("decoder/layer_") and k.endswith("/ffn/linear_0/weight"))
    d = v["encoder/conv1/weight"][0][0]

    def heads(key):
        if key in v:
            shape, type_id, blob = v[key]
            fmt = CT2_TYPES[type_id][0]
            return int(struct.unpack("<" + fmt, blob[:CT2_TYPES[type_id][1]])[0])
        return d // 64

    dims = {
        "n_mels": v["encoder/conv1/weight"][0][1],
        "n_vocab": v["decoder/embeddings/weight"][0][0],
        "n_audio_ctx": v["encoder/position_encodings/encodings"][0][0],
        "n_audio_state": d,
        "n_audio_head": heads("encoder/num_heads"),
        "n_audio_layer": n_enc,
        "n_text_ctx": v["decoder/position_encodings/encodings"][0][0],
        "n_text_state": v["decoder/embeddings/weight"][0][1],
        "n_text_head": heads("decoder/num_heads"),
        "n_text_layer": n_dec,
    }
    out = []  # (name, shape, bytes in the output dtype)

    def data(blob, type_id):
        if dtype == "float16" and type_id == 4 or dtype == "float32" and type_id == 0:
            return blob
        if dtype == "float32" and type_id == 4:
            return array("f", (x for (x,) in struct.iter_unpack("<e", blob))).tobytes()
        return b"".join(struct.pack("<e", x) for (x,) in struct.iter_unpack("<f", blob))

    def put(to, frm, start=None, count=None):
        shape, type_id, blob = v[frm]
        if start is not None:
            blob = rows(blob, shape, CT2_TYPES[type_id][1], start, count)
            shape = [count] + shape[1:]
        out.append((to, list(shape), data(blob, type_id)))

    def norm(to, frm):
        put(to + ".weight", frm + "/gamma")
        put(to + ".bias", frm + "/beta")

    def lin(to, frm):
        put(to + ".weight", frm + "/weight")
        put(to + ".bias", frm + "/bias")

    def split(to, frm, names):
        n = len(names)
        rows_each = v[frm + "/weight"][0][0] // n
        for i, nm in enumerate(names):
            put(f"{to}.{nm}.weight", frm + "/weight", i * rows_each, rows_each)
            if nm != "key":
                put(f"{to}.{nm}.bias", frm + "/bias", i * rows_each, rows_each)

    put("decoder.positional_embedding", "decoder/position_encodings/encodings")
    put("encoder.positional_embedding", "encoder/position_encodings/encodings")
    put("decoder.token_embedding.weight", "decoder/embeddings/weight")
    for i in range(n_dec):
        s, t = f"decoder/layer_{i}", f"decoder.blocks.{i}"
        split(f"{t}.attn", f"{s}/self_attention/linear_0", ["query", "key", "value"])
        lin(f"{t}.attn.out", f"{s}/self_attention/linear_1")
        norm(f"{t}.attn_ln", f"{s}/self_attention/layer_norm")
        put(f"{t}.cross_attn.query.weight", f"{s}/attention/linear_0/weight")
        put(f"{t}.cross_attn.query.bias", f"{s}/attention/linear_0/bias")
        split(f"{t}.cross_attn", f"{s}/attention/linear_1", ["key", "value"])
        lin(f"{t}.cross_attn.out", f"{s}/attention/linear_2")
        norm(f"{t}.cross_attn_ln", f"{s}/attention/layer_norm")
        lin(f"{t}.mlp.0", f"{s}/ffn/linear_0")
        lin(f"{t}.mlp.2", f"{s}/ffn/linear_1")
        norm(f"{t}.mlp_ln", f"{s}/ffn/layer_norm")
    norm("decoder.ln", "decoder/layer_norm")
    put("encoder.conv1.weight", "encoder/conv1/weight")
    put("encoder.conv1.bias", "encoder/conv1/bias")
    put("encoder.conv2.weight", "encoder/conv2/weight")
    put("encoder.conv2.bias", "encoder/conv2/bias")
    for i in range(n_enc):
        s, t = f"encoder/layer_{i}", f"encoder.blocks.{i}"
        split(f"{t}.attn", f"{s}/self_attention/linear_0", ["query", "key", "value"])
        lin(f"{t}.attn.out", f"{s}/self_attention/linear_1")
        norm(f"{t}.attn_ln", f"{s}/self_attention/layer_norm")
        lin(f"{t}.mlp.0", f"{s}/ffn/linear_0")
        lin(f"{t}.mlp.2", f"{s}/ffn/linear_1")
        norm(f"{t}.mlp_ln", f"{s}/ffn/layer_norm")
    norm("encoder.ln_post", "encoder/layer_norm")

    itemsize = 2 if dtype == "float16" else 4
    tensors = []
    for name, shape, blob in out:
        numel = len(blob) // itemsize
        stride, acc = [], 1
        for dim in reversed(shape):
            stride.insert(0, acc)
            acc *= dim
        tensors.append((name, shape, numel, stride, 0))
    storage_type = "HalfStorage" if dtype == "float16" else "FloatStorage"
    pkl = checkpoint_pickle(dims, tensors, storage_type)
    prefix = out_path.rsplit("/", 1)[-1].rsplit(".", 1)[0] or "archive"
    write_archive(out_path, prefix, pkl, [b for _, _, b in out])


# ---------------------------------------------------------------- hostile files

def hostile(out_dir):
    dims = {"n_mels": 80, "n_vocab": 4, "n_audio_ctx": 2, "n_audio_state": 4, "n_audio_head": 1,
            "n_audio_layer": 1, "n_text_ctx": 2, "n_text_state": 4, "n_text_head": 1, "n_text_layer": 1}
    one = [("decoder.ln.weight", [4], 4, [1], 0)]
    good_storage = [b"\x00\x3c" * 4]

    def write(name, pkl, storages=good_storage):
        write_archive(f"{out_dir}/{name}.pt", name, pkl, storages)

    # A global outside the allowed set, called at load: os.system("touch <marker>").
    marker = f"{out_dir}/os_system_ran"

    def os_system(p):
        p.str("evil")
        p.glob("posix", "system")
        p.op(b"(")
        p.str(f"touch {marker}")
        p.op(b"tR")
    write("os_system", checkpoint_pickle(dims, one, extra=os_system))
    # Storage offset past the end of its record.
    write("offset_past_end", checkpoint_pickle(dims, [("decoder.ln.weight", [4], 4, [1], 3)]))
    # Negative and huge shapes.
    write("negative_shape", checkpoint_pickle(dims, [("decoder.ln.weight", [-4], 4, [1], 0)]))
    write("huge_shape", checkpoint_pickle(dims, [("decoder.ln.weight", [2**40, 2**40], 4, [1, 1], 0)]))
    # A storage that claims more elements than its record holds (an unbounded allocation).
    write("storage_too_long", checkpoint_pickle(dims, [("decoder.ln.weight", [4], 2**40, [1], 0)]))
    # An opcode no checkpoint needs (INST: old-style object construction).
    write("bad_opcode", b"\x80\x02ios\nsystem\n(S'true'\ntR.")
    # A storage record named in the pickle but absent from the archive.
    write("missing_record", checkpoint_pickle(dims, one), storages=[])
    # The pickle refers to a memo slot never filled.
    write("bad_memo", b"\x80\x02h\x07.")
    # Millions of values: a pickle far larger than any state dict's.
    write("huge_pickle", b"\x80\x02" + b")" * (5 << 20) + b".")


def main(argv):
    if len(argv) >= 3 and argv[0] == "convert":
        dtype = "float16"
        if "--dtype" in argv:
            dtype = argv[argv.index("--dtype") + 1]
        convert(argv[1], argv[2], dtype)
    elif len(argv) == 2 and argv[0] == "hostile":
        hostile(argv[1])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
