# Checks of the direction the libraries depend on each other.

# zantho_check_codec_layering(target ...)
# The codec libraries may link only each other and system libraries. The check
# runs once the whole tree is configured, so links added from anywhere count;
# configuration fails naming the offending link.
function(zantho_check_codec_layering)
  # A deferred call reads its arguments when it runs: write the list in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
    CALL _zantho_check_codec_links [[${ARGN}]])")
endfunction()

function(_zantho_check_codec_links codecs)
  foreach(target IN LISTS codecs)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      # $<LINK_ONLY:x> and similar wrappers name the library last.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      if(link STREQUAL "" OR link MATCHES "NOTFOUND$" OR link IN_LIST codecs
         OR link STREQUAL "Threads::Threads")
        continue()
      endif()
      if(TARGET ${link} OR link MATCHES "zantho" OR link MATCHES "^${CMAKE_SOURCE_DIR}/")
        message(FATAL_ERROR "codec library ${target} links ${link}: codecs may link only "
          "each other (${codecs}) and system libraries")
      endif()
    endforeach()
  endforeach()
endfunction()
