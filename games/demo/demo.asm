; The demo game: a sky, hills and a star that bounces across the screen.
; Built by the project's own tools: zantho-hcbasm, zantho-picture, zantho-pack.
; Note: setle (37) tests lhs >= rhs and setge (39) lhs <= rhs, as compiled scripts use them.
.title "Zantho デモ"
.screen_mode 0
.globals 16 32
.syscall GraphLoad 2
.syscall PrimSetSprt 4
.syscall PrimSetTile 6
.syscall PrimGroupIn 2
.syscall PrimSetXY 3
.syscall PrimSetDraw 2
.syscall PrimSetAlpha 2
.syscall ColorSet 5
.syscall ThreadNext 0
.syscall ExitMode 1
.syscall Debmess 2

.func main 0 0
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

  ; 1: sky, 2: a dark band behind the hills, 3: hills, 4: star
  push_i8 1
  push_i8 1
  push_i8 0
  push_i8 0
  syscall PrimSetSprt
  push_i8 1
  push_i8 0
  syscall PrimGroupIn

  push_i8 10
  push_i8 40
  push_i8 60
  push_i8 30
  push_i16 255
  syscall ColorSet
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
  push_i8 0
  push_i8 0
  syscall PrimSetSprt
  push_i8 4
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

  push_string "demo"
  push_string "scene built"
  syscall Debmess

  ; global 0: frame, 1: x, 2: y, 3: dx, 4: dy
  push_i8 0
  pop_global 0
  push_i8 40
  pop_global 1
  push_i8 40
  pop_global 2
  push_i8 4
  pop_global 3
  push_i8 3
  pop_global 4
loop:
  ; bounce off the edges of the 640 x 480 screen (the star is 64 x 64)
  push_global 1
  push_global 3
  add
  pop_global 1
  push_global 2
  push_global 4
  add
  pop_global 2
  push_global 1
  push_i16 576
  setle
  push_global 1
  push_i8 0
  setge
  or
  jz keep_x
  push_global 3
  neg
  pop_global 3
keep_x:
  push_global 2
  push_i16 416
  setle
  push_global 2
  push_i8 0
  setge
  or
  jz keep_y
  push_global 4
  neg
  pop_global 4
keep_y:
  push_i8 4
  push_global 1
  push_global 2
  syscall PrimSetXY
  push_global 0
  push_i8 1
  add
  pop_global 0
  push_global 0
  push_i16 1200
  setle
  jz next
  push_string "demo"
  push_string "the end"
  syscall Debmess
  push_i8 3
  syscall ExitMode
  ret
next:
  syscall ThreadNext
  jmp loop
