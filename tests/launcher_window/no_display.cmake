# zantho-launcher without any display: it says that it needs one and exits 1 at once,
# instead of running unseen on SDL's in-memory video driver.
# -DLAUNCHER=zantho-launcher -DWORK=folder
file(REMOVE_RECURSE "${WORK}")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{SDL_AUDIODRIVER} "dummy")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})
execute_process(COMMAND "${LAUNCHER}" RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc STREQUAL "1")
  message(FATAL_ERROR "zantho-launcher without a display ended with '${rc}', not 1: ${err}")
endif()
string(FIND "${err}" "needs a display" at)
if(at EQUAL -1)
  message(FATAL_ERROR "zantho-launcher without a display did not say it needs one: ${err}")
endif()
