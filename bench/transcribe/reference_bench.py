#!/usr/bin/env python3
"""The reference figures for bench_transcribe: faster-whisper 1.2.1 on the CPU, beam 5, default
options. usage: /opt/vp-ref-venv/bin/python reference_bench.py MEDIA MODEL_DIR COMPUTE [THREADS] [words]
("words": word_timestamps=True)."""
import resource
import sys
import time

from faster_whisper import WhisperModel

media, model_dir, compute = sys.argv[1:4]
threads = int(sys.argv[4]) if len(sys.argv) > 4 else 2
word_timestamps = len(sys.argv) > 5 and sys.argv[5] == "words"
c0 = time.process_time()
t0 = time.monotonic()
model = WhisperModel(model_dir, device="cpu", compute_type=compute, cpu_threads=threads)
t1 = time.monotonic()
load_cpu = time.process_time() - c0
segments, info = model.transcribe(media, beam_size=5, word_timestamps=word_timestamps)
count = words = 0
for s in segments:
    count += 1
    words += len(s.words or [])
t2 = time.monotonic()
usage = resource.getrusage(resource.RUSAGE_SELF)
rss = usage.ru_maxrss / 1024.0
cpu = usage.ru_utime + usage.ru_stime
print(f"reference model={model_dir} compute={compute} threads={threads} language={info.language} "
      f"duration={info.duration:.2f}s segments={count} words={words} load={t1 - t0:.2f}s load_cpu={load_cpu:.2f}s transcribe={t2 - t1:.2f}s "
      f"rtf={(t2 - t1) / info.duration:.3f} cpu={cpu:.2f}s peak_rss={rss:.1f}MB", file=sys.stderr)
