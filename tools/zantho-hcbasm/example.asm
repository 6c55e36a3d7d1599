; A small script in the assembly zantho-hcbasm reads: a counter loop in thread 0
; that starts a second thread and waits between steps.
.title "Example"
.screen_mode 8          ; 1280 x 720
.globals 16 4           ; non-volatile, volatile
.syscall ThreadStart 2
.syscall ThreadWait 1
.syscall Debmess 2
.custom_syscalls 0
.entry main

main:
  init_stack 0 1
  push_i8 1
  push_i32 ticker        ; a label's address as an Int
  syscall ThreadStart
  push_i8 0
  local_copy 0
loop:
  push_stack 0
  push_i8 10
  setl
  jz done
  push_string "step"
  push_stack 0
  syscall Debmess
  push_stack 0
  push_i8 1
  add
  local_copy 0
  push_i16 500
  syscall ThreadWait
  jmp loop
done:
  ret

.func ticker 0 0         ; a label and init_stack 0 0
  push_f32 0.5
  pop_global 16          ; volatile global 0
  push_i8 16
  syscall ThreadWait
  jmp ticker
