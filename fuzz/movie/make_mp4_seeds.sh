#!/bin/sh
# Writes the seed files of fuzz_mp4_movie with ffmpeg: a tiny H.264 (B pictures,
# 32x24 coded as 32x32) + AAC movie laid out the ways MP4 files come: index
# first, index last, fragmented, with a timecode track beside the others, and
# without its sound (2 KB).
# The seeds are committed, so CI needs no ffmpeg.
set -eu
out="$(cd "$(dirname "$0")/../corpus" && pwd)/fuzz_mp4_movie"
mkdir -p "$out"
FF="ffmpeg -hide_banner -loglevel error -y"
COPY="-c copy -map_metadata -1 -fflags +bitexact"
$FF -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.6 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.6 \
    -c:v libx264 -preset medium -crf 30 -bf 2 -g 6 -pix_fmt yuv420p -c:a aac -b:a 8k -ac 1 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -movflags +faststart "$out/index_first.mp4"
$FF -i "$out/index_first.mp4" $COPY "$out/index_last.mp4"
$FF -i "$out/index_first.mp4" $COPY -movflags frag_keyframe+empty_moov "$out/fragmented.mp4"
$FF -i "$out/index_first.mp4" $COPY -timecode 00:00:00:00 "$out/timecode_track.mp4"
$FF -i "$out/index_first.mp4" $COPY -an -movflags +faststart "$out/video_only.mp4"
# The same movie as an avc3 track whose avcC holds no SPS or PPS (the key
# samples carry them), and with a sample entry that says 0 x 0.
entry="$(cd "$(dirname "$0")/../../tests/movie/fixtures" && pwd)/mp4_sample_entry.py"
$FF -i "$out/index_first.mp4" $COPY -bsf:v h264_mp4toannexb -tag:v avc3 "$out/avc3_tmp.mp4"
python3 "$entry" empty-avcc "$out/avc3_tmp.mp4" "$out/avc3_parameter_sets_in_samples.mp4"
rm "$out/avc3_tmp.mp4"
python3 "$entry" size 0 0 "$out/index_first.mp4" "$out/entry_size_0x0.mp4"
