# zantho-launcher without any display: it says that it needs one and exits 1 at once,
# instead of running unseen on SDL's in-memory video driver. What it prints is its own:
# the lines SDL and the libraries under it write (Wayland's "XDG_RUNTIME_DIR is invalid"
# when there is no session) show only when ZANTHO_SDL_LOG=1 asks for them.
# -DLAUNCHER=zantho-launcher -DWORK=folder
file(REMOVE_RECURSE "${WORK}")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{SDL_AUDIODRIVER} "dummy")
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{WAYLAND_SOCKET})
unset(ENV{SDL_VIDEODRIVER})
unset(ENV{XDG_RUNTIME_DIR})
unset(ENV{ZANTHO_SDL_LOG})

set(ours "zantho-launcher: needs a display: [^\n]*\nStart it in a desktop session, or with --screenshot FILE to draw the library into a picture.\n")
# No display named at all, and one named that does not open.
foreach(display "" ":65000")
  if(display STREQUAL "")
    unset(ENV{DISPLAY})
  else()
    set(ENV{DISPLAY} "${display}")
    # Under AddressSanitizer: D-Bus, which SDL starts for X11, keeps an allocation to the
    # end (as in with_xvfb.sh); the leak report would be one more line on standard error.
    if(DEFINED ENV{ASAN_OPTIONS})
      set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
    else()
      set(ENV{ASAN_OPTIONS} "detect_leaks=0")
    endif()
  endif()
  execute_process(COMMAND "${LAUNCHER}" RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc STREQUAL "1")
    message(FATAL_ERROR "zantho-launcher without a display (DISPLAY='${display}') ended with '${rc}', not 1: ${err}")
  endif()
  if(NOT err MATCHES "^${ours}$")
    message(FATAL_ERROR "zantho-launcher without a display (DISPLAY='${display}') printed more or other than "
                        "its own lines:\n${err}")
  endif()
endforeach()

# Asked for, the library's line is there: the check above could not miss it.
unset(ENV{DISPLAY})
set(ENV{ZANTHO_SDL_LOG} "1")
execute_process(COMMAND "${LAUNCHER}" RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 20)
string(FIND "${err}" "XDG_RUNTIME_DIR" at)
if(NOT rc STREQUAL "1" OR at EQUAL -1)
  message(FATAL_ERROR "zantho-launcher with ZANTHO_SDL_LOG=1 ended with '${rc}' and did not pass on "
                      "Wayland's line:\n${err}")
endif()
