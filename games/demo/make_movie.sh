#!/bin/sh
# Makes the demo's opening movie from the demo's own pictures and chime with
# ffmpeg: the night sky with the star sliding across it for 2 s, MPEG-1 video
# at 320x240 and 25 fps with MP2 sound. Run once when its sources change; the
# clip is committed (movie/opening.mpg) and packed by the build into movie.bin.
set -eu
cd "$(dirname "$0")"
mkdir -p movie
ffmpeg -hide_banner -loglevel error -y \
  -loop 1 -framerate 25 -i pictures/night.png -loop 1 -framerate 25 -i pictures/star.png -i sounds/chime.wav \
  -filter_complex "[0:v]scale=320:240,format=rgb24[bg];[1:v]scale=32:32[star];[bg][star]overlay=x='t*140':y='60+t*40':format=rgb[v];[2:a]apad=whole_dur=2,aresample=44100[a]" \
  -map "[v]" -map "[a]" -t 2 -c:v mpeg1video -q:v 6 -g 12 -bf 2 -c:a mp2 -b:a 96k -ac 2 \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -f mpeg movie/opening.mpg
