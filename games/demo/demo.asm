; The demo game: a short opening movie with sound (packed in movie.bin), then
; a day scene where a star drops in and fades, a line of text
; with ruby, a colour fade to a night scene, a mask wipe back to day, music
; and a chime. About 20 seconds. At nightfall it saves into slot 0; started
; again while that save exists, it loads it and goes on from there (or from
; the start when the save cannot be loaded). At its end it deletes the save
; and asks whether to quit: YES (Left then Enter, or a tap on it) ends it, NO
; (Enter or Esc, as the question opens on NO) plays it again from its start,
; which asks again at its end.
; Built by the project's own tools: zantho-hcbasm, zantho-picture, zantho-pack.
.title "Zantho デモ"
.screen_mode 0
.globals 16 32
.syscall GraphLoad 2
.syscall PrimSetSprt 4
.syscall PrimSetTile 6
.syscall PrimSetText 4
.syscall PrimGroupIn 2
.syscall PrimSetDraw 2
.syscall PrimSetAlpha 2
.syscall ColorSet 5
.syscall MotionMove 8
.syscall MotionAlpha 6
.syscall Dissolve 2
.syscall TextBuff 3
.syscall TextColor 4
.syscall TextSize 3
.syscall TextFunction 4
.syscall TextSpeed 2
.syscall TextPrint 2
.syscall TextClear 1
.syscall AudioLoad 2
.syscall AudioPlay 2
.syscall AudioStop 2
.syscall SoundLoad 2
.syscall SoundPlay 3
.syscall ThreadWait 1
.syscall ExitMode 1
.syscall Debmess 2
.syscall SaveCreate 2
.syscall SaveData 3
.syscall Load 1
.syscall ExitDialog 0
.syscall ThreadNext 0
.syscall Movie 2
.syscall MovieState 1
; Named so that a quit request opens the quit confirmation.
.syscall ConfigEtc 3

.func main 0 0
  ; a save left by an earlier run: go on from it
  push_i8 1
  push_i8 0
  push_nil
  syscall SaveData
  push_return_value
  jz fresh_start
  push_i8 0
  syscall Load
  ; a load that succeeds replaces this thread during its fade; one that was
  ; refused (a damaged or cut save) leaves it running here: after a wait longer
  ; than the fade the demo says so and starts afresh
  push_i16 1000
  syscall ThreadWait
  push_string "demo"
  push_string "the save could not be loaded; starting afresh"
  syscall Debmess
fresh_start:
  ; the opening movie, with its sound; the scene starts when it has ended
  push_string "movie/opening.mpg"
  push_i8 1
  syscall Movie
opening:
  syscall ThreadNext
  push_i8 0
  syscall MovieState
  push_return_value
  jz opening_done
  jmp opening
opening_done:

  ; pictures from the pack data.bin
  push_i8 1
  push_string "data/sky"
  syscall GraphLoad
  push_i8 2
  push_string "data/hills"
  syscall GraphLoad
  push_i8 3
  push_string "data/star"
  syscall GraphLoad
  push_i8 4
  push_string "data/night"
  syscall GraphLoad

  ; colours: 1 text outline, 2 text, 10 the band behind the hills,
  ; 11 the fade colour, 12 the text window
  push_i8 1
  push_i8 20
  push_i8 20
  push_i8 40
  push_i16 255
  syscall ColorSet
  push_i8 2
  push_i16 255
  push_i16 255
  push_i16 240
  push_i16 255
  syscall ColorSet
  push_i8 10
  push_i8 40
  push_i8 60
  push_i8 30
  push_i16 255
  syscall ColorSet
  push_i8 11
  push_i8 8
  push_i8 8
  push_i8 24
  push_i16 255
  syscall ColorSet
  push_i8 12
  push_i8 16
  push_i8 20
  push_i8 48
  push_i16 255
  syscall ColorSet

  ; the tree, back to front: 1 sky, 5 night (hidden), 2 band, 3 hills, 4 star,
  ; 6 text window, 7 text
  push_i8 1
  push_i8 1
  push_i8 0
  push_i8 0
  syscall PrimSetSprt
  push_i8 1
  push_i8 0
  syscall PrimGroupIn

  push_i8 5
  push_i8 4
  push_i8 0
  push_i8 0
  syscall PrimSetSprt
  push_i8 5
  push_i8 0
  syscall PrimGroupIn

  push_i8 2
  push_i8 10
  push_i16 0
  push_i16 420
  push_i16 640
  push_i16 60
  syscall PrimSetTile
  push_i8 2
  push_i8 0
  syscall PrimGroupIn

  push_i8 3
  push_i8 2
  push_i16 0
  push_i16 320
  syscall PrimSetSprt
  push_i8 3
  push_i8 0
  syscall PrimGroupIn

  push_i8 4
  push_i8 3
  push_i8 16
  push_i8 -64
  syscall PrimSetSprt
  push_i8 4
  push_i8 0
  syscall PrimGroupIn

  push_i8 6
  push_i8 12
  push_i8 20
  push_i16 372
  push_i16 600
  push_i8 92
  syscall PrimSetTile
  push_i8 6
  push_i8 0
  syscall PrimGroupIn
  push_i8 6
  push_i16 170
  syscall PrimSetAlpha

  push_i8 7
  push_i8 0
  push_i8 44
  push_i16 382
  syscall PrimSetText
  push_i8 7
  push_i8 0
  syscall PrimGroupIn

  push_i8 1
  push_i8 1
  syscall PrimSetDraw
  push_i8 2
  push_i8 1
  syscall PrimSetDraw
  push_i8 3
  push_i8 1
  syscall PrimSetDraw
  push_i8 4
  push_i8 1
  syscall PrimSetDraw
  push_i8 7
  push_i8 1
  syscall PrimSetDraw
  ; new primitives draw by default: the night and the window wait their turn
  push_i8 5
  push_i8 0
  syscall PrimSetDraw
  push_i8 6
  push_i8 0
  syscall PrimSetDraw

  ; text slot 0: 552 x 76, 28-pixel text with 14-pixel ruby, revealed 4 ms a column
  push_i8 0
  push_i16 552
  push_i8 76
  syscall TextBuff
  push_i8 0
  push_i8 2
  push_i8 1
  push_i8 1
  syscall TextColor
  push_i8 0
  push_i8 28
  push_i8 14
  syscall TextSize
  push_i8 0
  push_i8 0
  push_i8 2
  push_i8 2
  syscall TextFunction
  push_i8 0
  push_i8 4
  syscall TextSpeed

  ; music loops on channel 0; the chime waits on effect channel 1
  push_i8 0
  push_string "sound/theme.wav"
  syscall AudioLoad
  push_i8 0
  push_true
  syscall AudioPlay
  push_i8 1
  push_string "sound/chime.wav"
  syscall SoundLoad

  push_string "demo"
  push_string "scene built"
  syscall Debmess

  ; the star drops in and bounces to rest
  push_i8 4
  push_i8 16
  push_i8 -64
  push_i16 288
  push_i16 150
  push_i16 1800
  push_i8 5
  push_nil
  syscall MotionMove
  push_i16 1800
  syscall ThreadWait

  ; a chime and the first line (the print returns once the line is shown)
  push_i8 1
  push_nil
  push_i8 0
  syscall SoundPlay
  push_i8 6
  push_i8 1
  syscall PrimSetDraw
  push_i8 0
  push_string "[ほし|星]が{5}[ひか|光]っています。"
  syscall TextPrint
  push_i16 1500
  syscall ThreadWait

  ; the star drifts up and right, easing out, and dims
  push_i8 4
  push_nil
  push_nil
  push_i16 520
  push_i8 60
  push_i16 1500
  push_i8 3
  push_nil
  syscall MotionMove
  push_i8 4
  push_i16 255
  push_i8 80
  push_i16 1500
  push_i8 2
  push_nil
  syscall MotionAlpha
  push_i16 1600
  syscall ThreadWait

  ; fade out to colour 11, change to night, fade back in
  push_i16 700
  push_i8 11
  syscall Dissolve
  push_i16 800
  syscall ThreadWait
  push_i8 1
  push_i8 0
  syscall PrimSetDraw
  push_i8 2
  push_i8 0
  syscall PrimSetDraw
  push_i8 3
  push_i8 0
  syscall PrimSetDraw
  push_i8 5
  push_i8 1
  syscall PrimSetDraw
  push_i8 0
  syscall TextClear
  push_i16 700
  push_nil
  syscall Dissolve
  push_i8 4
  push_nil
  push_nil
  push_i16 300
  push_i16 220
  push_i16 2500
  push_i8 4
  push_nil
  syscall MotionMove
  push_i8 4
  push_i8 80
  push_i16 255
  push_i16 1000
  push_i8 2
  push_nil
  syscall MotionAlpha
  push_i16 800
  syscall ThreadWait
  push_i8 0
  push_string "[よる|夜]になりました。"
  syscall TextPrint

  ; the save point: quitting from here on and starting again comes back here.
  ; Function 3 takes this moment afresh each time: SaveWrite would write again
  ; the bytes an earlier playthrough prepared.
  push_i8 0
  push_string "Zantho デモ"
  syscall SaveCreate
  push_i8 1
  push_string "夜"
  syscall SaveCreate
  push_i8 3
  push_i8 0
  syscall SaveCreate
  push_i8 1
  push_nil
  push_i8 0
  syscall SoundPlay
  push_i16 3300
  syscall ThreadWait

  ; a mask wipe from the night back to the day
  push_i16 1500
  push_string "data/mask"
  syscall Dissolve
  push_i8 1
  push_i8 1
  syscall PrimSetDraw
  push_i8 2
  push_i8 1
  syscall PrimSetDraw
  push_i8 3
  push_i8 1
  syscall PrimSetDraw
  push_i8 5
  push_i8 0
  syscall PrimSetDraw
  push_i8 0
  syscall TextClear
  push_i16 1600
  syscall ThreadWait
  push_i8 0
  push_string "また[あした|明日]。"
  syscall TextPrint

  ; the star sinks toward the hills, speeding up
  push_i8 4
  push_nil
  push_nil
  push_i16 288
  push_i16 360
  push_i16 2500
  push_i8 2
  push_nil
  syscall MotionMove
  push_i16 4000
  syscall ThreadWait

  ; music fades while the screen fades out
  push_i8 0
  push_i16 1500
  syscall AudioStop
  push_i16 1500
  push_i8 11
  syscall Dissolve
  push_i16 1700
  syscall ThreadWait

  push_string "demo"
  push_string "the end"
  syscall Debmess

  ; the next run starts from the beginning; then ask before quitting
  push_i8 2
  push_i8 0
  push_nil
  syscall SaveData
  push_i8 2
  syscall ExitMode
  syscall ExitDialog
  ; the dialog's halt ends this frame's pass, and the next frame opens the
  ; question, under which the script waits: this poll reads its answer
  push_i8 0
  syscall ExitMode
  push_return_value
  jz play_again
  push_i8 3
  syscall ExitMode
  ret

  ; NO: the demo plays again from its start, as on a first run. The end left
  ; its text, its tree and the fade's colour on screen: clear them first.
play_again:
  push_i8 0
  syscall TextClear
  push_i8 1
  push_i8 0
  syscall PrimSetDraw
  push_i8 2
  push_i8 0
  syscall PrimSetDraw
  push_i8 3
  push_i8 0
  syscall PrimSetDraw
  push_i8 4
  push_i8 0
  syscall PrimSetDraw
  push_i8 5
  push_i8 0
  syscall PrimSetDraw
  push_i8 6
  push_i8 0
  syscall PrimSetDraw
  push_i8 7
  push_i8 0
  syscall PrimSetDraw
  push_i8 1
  push_nil
  syscall Dissolve
  jmp fresh_start
