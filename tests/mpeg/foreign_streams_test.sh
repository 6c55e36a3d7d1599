#!/bin/sh
# Transport streams whose program map names sound or pictures that are not
# MPEG: `zantho-media pcm` writes no sound for AAC (and says what the sound
# is), `framemd5` gives ffmpeg's pictures of the MPEG-2 video beside it and
# refuses H.264 video by name. No libav log line reaches standard error.
# usage: foreign_streams_test.sh ZANTHO_MEDIA FIXTURE_DIR WORK_DIR
media=$1 fixtures=$2 work=$3
mkdir -p "$work" || exit 1
failed=0
fail() {
  echo "FAIL $1"
  failed=1
}
# expect NAME STATUS STDERR_TEXT COMMAND...: the exit status, a line of
# standard error that holds the text, and no line of libav's ("[mp3float @ ...]").
expect() {
  name=$1 want=$2 text=$3
  shift 3
  "$@" > "$work/$name.out" 2> "$work/$name.err"
  status=$?
  [ "$status" -eq "$want" ] || fail "$name: exit $status, stderr: $(cat "$work/$name.err")"
  grep -qF -- "$text" "$work/$name.err" || fail "$name: no '$text' in stderr: $(cat "$work/$name.err")"
  if grep -q '^\[' "$work/$name.err"; then fail "$name: libav wrote: $(grep '^\[' "$work/$name.err" | head -3)"; fi
}

rm -f "$work/aac.f32" "$work/h264.f32"
expect pcm_aac 1 "mpeg2_aac.ts: its sound is AAC, not MPEG audio" \
  "$media" pcm "$fixtures/mpeg2_aac.ts" "$work/aac.f32"
[ ! -e "$work/aac.f32" ] || fail "pcm_aac: wrote $(wc -c < "$work/aac.f32") bytes of sound"
expect pcm_h264 1 "h264_hls.ts: its sound is AAC, not MPEG audio" \
  "$media" pcm "$fixtures/h264_hls.ts" "$work/h264.f32"
[ ! -e "$work/h264.f32" ] || fail "pcm_h264: wrote $(wc -c < "$work/h264.f32") bytes of sound"

expect framemd5_h264 1 "h264_hls.ts: its video is H.264, not MPEG-1/2 video" \
  "$media" framemd5 "$fixtures/h264_hls.ts"
[ ! -s "$work/framemd5_h264.out" ] || fail "framemd5_h264: wrote $(cat "$work/framemd5_h264.out")"

# The MPEG-2 pictures beside the AAC: ffmpeg's, line for line by hash.
"$media" framemd5 "$fixtures/mpeg2_aac.ts" > "$work/framemd5_aac.out" 2> "$work/framemd5_aac.err" ||
  fail "framemd5_aac: exit $?, stderr: $(cat "$work/framemd5_aac.err")"
grep -v '^#' "$work/framemd5_aac.out" | awk -F', *' '{print $NF}' > "$work/aac.hashes"
grep -v '^#' "$fixtures/mpeg2_aac.framemd5" | awk -F', *' '{print $NF}' | cmp -s - "$work/aac.hashes" ||
  fail "framemd5_aac: pictures differ from ffmpeg's"
[ ! -s "$work/framemd5_aac.err" ] || fail "framemd5_aac: stderr: $(cat "$work/framemd5_aac.err")"
exit $failed
