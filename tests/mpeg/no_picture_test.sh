#!/bin/sh
# A file that yields no picture makes `zantho-media framemd5` fail and say so,
# whatever the cause: truncated in its first picture, headers only, no MPEG
# video at all, empty.
# usage: no_picture_test.sh ZANTHO_MEDIA FIXTURE_DIR WORK_DIR
media=$1 fixtures=$2 work=$3
mkdir -p "$work" || exit 1
head -c 3000 "$fixtures/mpeg2_bframes.m2v" > "$work/cut_in_first_picture.m2v"
head -c 12 "$fixtures/mpeg2_bframes.m2v" > "$work/sequence_header_only.m2v"
head -c 1500 "$fixtures/mpeg1_es.m1v" > "$work/cut_mpeg1.m1v"
head -c 3000 "$fixtures/mpeg1_ps.mpg" > "$work/cut_program_stream.mpg"
head -c 3000 "$fixtures/mpeg2_ts.ts" > "$work/cut_transport_stream.ts"
head -c 5000 "$fixtures/mpeg1_ps.f32" > "$work/not_video.m2v"
: > "$work/empty.m2v"
failed=0
for f in cut_in_first_picture.m2v sequence_header_only.m2v cut_mpeg1.m1v cut_program_stream.mpg \
         cut_transport_stream.ts not_video.m2v empty.m2v; do
  "$media" framemd5 "$work/$f" > "$work/$f.out" 2> "$work/$f.err"
  status=$?
  if [ "$status" -ne 1 ] || ! grep -q "$f: no picture decoded" "$work/$f.err" || [ -s "$work/$f.out" ]; then
    echo "FAIL $f: exit $status, stderr: $(cat "$work/$f.err")"
    failed=1
  fi
done
exit $failed
