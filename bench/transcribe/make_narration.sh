#!/bin/sh
# Writes a 5-minute English narration (espeak-ng, 16 kHz mono FLAC) for the benchmark.
# usage: make_narration.sh OUT.flac
set -eu
out="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
text="The history of the city begins on the banks of a wide and slow river. Farmers came first, \
then traders, and within a century the small village had become a busy market town. Every morning \
the boats arrived with grain, wool and salt, and every evening they left again with cloth and tools. \
The town council met in a stone hall near the bridge. They argued about taxes, about the price of \
bread, and about the old wall that needed repair. In the spring of that year a great flood covered \
the lower streets, and the people moved their goods to the hill above the church. When the water \
went down, they decided to build a new harbour, with a long pier of oak and a lighthouse of white stone."
i=0
: > "$tmp/list.txt"
while [ "$i" -lt 8 ]; do
  espeak-ng -v en -s $((140 + i * 3)) -w "$tmp/part$i.wav" "$text"
  echo "$tmp/part$i.wav" >> "$tmp/list.txt"
  i=$((i + 1))
done
sox $(cat "$tmp/list.txt") -r 16000 -c 1 -b 16 "$tmp/all.flac"
sox "$tmp/all.flac" "$out" trim 0 300
soxi -D "$out"
