# zantho-launcher --screenshot on a library of games made with zantho-hcbasm, one with a
# Shift_JIS title and one with a GBK title, on a virtual X server.
# -DASM=zantho-hcbasm -DLAUNCHER=zantho-launcher -DWITH_XVFB=with_xvfb.sh -DWORK=folder
file(REMOVE_RECURSE "${WORK}")
set(games "${WORK}/data/zantho-launcher/zantho")
foreach(game "sjis;hinata;ひなたの夏休み" "gbk;xingchen;星辰之约")
  list(GET game 0 nls)
  list(GET game 1 folder)
  list(GET game 2 title)
  file(MAKE_DIRECTORY "${games}/${folder}")
  file(WRITE "${WORK}/${folder}.asm" ".title \"${title}\"\n.screen_mode 0\n.globals 4 4\n.syscall ThreadNext 0\n"
                                     ".func main 0 0\nloop:\n  syscall ThreadNext\n  jmp loop\n")
  execute_process(COMMAND "${ASM}" --nls ${nls} "${WORK}/${folder}.asm" -o "${games}/${folder}/game.hcb"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zantho-hcbasm failed for ${folder}")
  endif()
endforeach()
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{SDL_AUDIODRIVER} "dummy")
execute_process(COMMAND "${WITH_XVFB}" "${LAUNCHER}" --screenshot "${WORK}/library.png" --frames 3
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zantho-launcher --screenshot failed: ${rc}")
endif()
file(SIZE "${WORK}/library.png" size)
if(size LESS 1000)
  message(FATAL_ERROR "the screenshot is too small: ${size} bytes")
endif()
file(READ "${WORK}/data/zantho-launcher/library.json" library)
foreach(title "ひなたの夏休み" "星辰之约")
  string(FIND "${library}" "\"title\":\"${title}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "library.json lacks the title ${title}: ${library}")
  endif()
endforeach()
# A folder given as the picture: one line naming it, in the tools' words, and status 1.
execute_process(COMMAND "${WITH_XVFB}" "${LAUNCHER}" --screenshot "${WORK}/data" --frames 1
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "zantho-launcher: cannot create ${WORK}/data: is a directory\n")
  message(FATAL_ERROR "--screenshot onto a folder: status ${rc}, said: ${err}")
endif()
