/* The four faces the engine ships with, linked into the binary as read-only data.
   The engine names them after the faces the games ask for ("MS Gothic", ...); the
   data are Debian's IPA fonts. Override the paths with -DZANTHO_FONT_* when needed. */
#ifndef ZANTHO_FONT_GOTHIC
#define ZANTHO_FONT_GOTHIC "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
#endif
#ifndef ZANTHO_FONT_MINCHO
#define ZANTHO_FONT_MINCHO "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"
#endif
#ifndef ZANTHO_FONT_PGOTHIC
#define ZANTHO_FONT_PGOTHIC "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"
#endif
#ifndef ZANTHO_FONT_PMINCHO
#define ZANTHO_FONT_PMINCHO "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf"
#endif

#define EMBED(name, path)          \
  .globl name##_begin;             \
  .hidden name##_begin;            \
  .type name##_begin, @object;     \
  .balign 16;                      \
name##_begin:                      \
  .incbin path;                    \
  .globl name##_end;               \
  .hidden name##_end;              \
  .type name##_end, @object;       \
name##_end:                        \
  .byte 0

  .section .rodata.zantho_fonts, "a", @progbits
EMBED(zantho_font_ms_gothic, ZANTHO_FONT_GOTHIC)
EMBED(zantho_font_ms_mincho, ZANTHO_FONT_MINCHO)
EMBED(zantho_font_ms_pgothic, ZANTHO_FONT_PGOTHIC)
EMBED(zantho_font_ms_pmincho, ZANTHO_FONT_PMINCHO)

  .section .note.GNU-stack, "", @progbits
