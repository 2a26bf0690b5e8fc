#!/usr/bin/env python3
"""The reference figures for bench_transcribe --engine openai-whisper: openai-whisper 20250625 on
the CPU (float32), the defaults of its transcribe() function.
usage: /work/scratch/owvenv/bin/python reference_openai_bench.py MEDIA CHECKPOINT.pt [THREADS]"""
import resource
import sys
import time

import torch
import whisper

media, checkpoint = sys.argv[1:3]
threads = int(sys.argv[3]) if len(sys.argv) > 3 else 2
torch.set_num_threads(threads)
torch.set_num_interop_threads(1)
c0 = time.process_time()
t0 = time.monotonic()
model = whisper.load_model(checkpoint, device="cpu")
t1 = time.monotonic()
load_cpu = time.process_time() - c0
result = model.transcribe(media, verbose=False, condition_on_previous_text=True)
t2 = time.monotonic()
duration = whisper.audio.load_audio(media).shape[0] / whisper.audio.SAMPLE_RATE
usage = resource.getrusage(resource.RUSAGE_SELF)
rss = usage.ru_maxrss / 1024.0
cpu = usage.ru_utime + usage.ru_stime
print(f"reference engine=openai-whisper model={checkpoint} threads={threads} language={result['language']} "
      f"duration={duration:.2f}s segments={len(result['segments'])} load={t1 - t0:.2f}s load_cpu={load_cpu:.2f}s "
      f"transcribe={t2 - t1:.2f}s rtf={(t2 - t1) / duration:.3f} cpu={cpu:.2f}s peak_rss={rss:.1f}MB",
      file=sys.stderr)
