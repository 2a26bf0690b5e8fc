#!/bin/sh
# Synthesizes the speech samples of the golden tests (espeak-ng) and the silence/noise clips (sox).
# Output: 16 kHz mono FLAC files in ../data. Run once; the files are committed.
# (Italian uses the voice variant f3 and Portuguese the Brazilian voice with variant m7 at 160 words
# a minute: with other voices, speeds and texts the reference's base model takes espeak's Italian
# and Portuguese for Latin. German is read at 140 words a minute: at 150 the reference has to
# fall back to random sampling on the last second, which no other runtime can reproduce.)
set -eu
out="$(cd "$(dirname "$0")/../data" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

say() {  # voice name text [words per minute]
  espeak-ng -v "$1" -s "${4:-150}" -w "$tmp/$2.wav" "$3"
  sox "$tmp/$2.wav" -r 16000 -c 1 -b 16 "$out/$2.flac"
}

say en speech_en "The history of the city begins on the banks of a wide and slow river. Farmers came first, \
then traders, and within a century the small village had become a busy market town. Every morning the boats \
arrived with grain, wool and salt, and every evening they left again with cloth and tools. The town council met \
in a stone hall near the bridge. They argued about taxes, about the price of bread, and about the old wall that \
needed repair. In the spring of that year a great flood covered the lower streets, and the people moved their \
goods to the hill above the church. When the water went down, they decided to build a new harbour."

say pt-br+m7 speech_pt "O governo anunciou ontem novas medidas para a educação. Segundo o ministro, as escolas \
públicas vão receber mais recursos no próximo ano, e os professores terão um aumento de salário. A oposição, porém, \
criticou a proposta e disse que não há dinheiro suficiente no orçamento. Na economia, o desemprego caiu pelo \
terceiro mês seguido, e a inflação ficou abaixo da meta do banco central. Os economistas acreditam que o \
crescimento deve continuar até o fim do ano." 160

say es speech_es "La historia de la ciudad comienza a orillas de un río ancho y tranquilo. Primero llegaron los \
campesinos, después los comerciantes, y en menos de un siglo la pequeña aldea se convirtió en un pueblo lleno de \
vida. Cada mañana los barcos llegaban con trigo, lana y sal, y cada tarde volvían a salir con telas y herramientas. \
El consejo del pueblo se reunía en una sala de piedra cerca del puente. Discutían sobre los impuestos, sobre el \
precio del pan y sobre la vieja muralla que necesitaba reparación."

say fr speech_fr "L'histoire de la ville commence sur les rives d'un fleuve large et paisible. Les paysans sont \
arrivés les premiers, puis les marchands, et en moins d'un siècle le petit village est devenu un bourg animé. \
Chaque matin, les bateaux arrivaient avec du blé, de la laine et du sel, et chaque soir ils repartaient avec \
des tissus et des outils. Le conseil de la ville se réunissait dans une salle de pierre près du pont. On y \
discutait des impôts, du prix du pain et du vieux rempart qui avait besoin de réparations."

say de speech_de "Die Geschichte der Stadt beginnt am Ufer eines breiten und ruhigen Flusses. Zuerst kamen die \
Bauern, dann die Händler, und in weniger als einem Jahrhundert wurde aus dem kleinen Dorf eine lebhafte \
Marktstadt. Jeden Morgen kamen die Boote mit Getreide, Wolle und Salz, und jeden Abend fuhren sie mit Stoffen \
und Werkzeugen wieder ab. Der Rat der Stadt traf sich in einem steinernen Saal nahe der Brücke. Man stritt über \
die Steuern, über den Preis des Brotes und über die alte Mauer, die repariert werden musste." 140

say it+f3 speech_it "La storia della città comincia sulle rive di un fiume largo e tranquillo. Prima arrivarono i \
contadini, poi i mercanti, e in meno di un secolo il piccolo villaggio divenne un paese pieno di vita. Ogni \
mattina le barche arrivavano con grano, lana e sale, e ogni sera ripartivano con stoffe e attrezzi. Il consiglio \
del paese si riuniva in una sala di pietra vicino al ponte. Si discuteva delle tasse, del prezzo del pane e delle \
vecchie mura che avevano bisogno di riparazioni."

sox -n -r 16000 -c 1 -b 16 "$out/silence_60s.flac" trim 0 60
sox -n -r 16000 -c 1 -b 16 "$out/noise_60s.flac" synth 60 whitenoise vol 0.1
# Faint pink noise: base (int8, language "en") hears " ." in it, window after window.
sox -R -n -r 16000 -c 1 -b 16 "$out/pink_noise_faint_45s.flac" synth 45 pinknoise vol 0.003
for f in "$out"/*.flac; do printf '%s %s s\n' "$(basename "$f")" "$(soxi -D "$f")"; done
