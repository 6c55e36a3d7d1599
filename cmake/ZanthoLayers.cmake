# One library per engine folder, with the direction of dependencies enforced.
#
# Each src/<name>/ becomes the static library zantho_<name>. Its headers are
# reached as "<name>/file.hpp" through an include root of its own that holds
# only that folder, and a library sees the roots of the libraries it links, so
# including a header of a library not declared below fails to compile.
# Libraries may only link libraries of a lower rank: the ranks follow the
# engine's layering, from base up to the host.
set(ZANTHO_ENGINE_RANKS
  base 0
  storage 1 text_codec 1
  files 2
  vm 3
  pictures 4 input 4 audio 4 saves 4
  text 5
  visual 6
  render 7
  screens 8 movie 8
  world 9
  syscalls 10
  host 11)
set_property(GLOBAL PROPERTY ZANTHO_ENGINE_LIBRARIES "")

function(zantho_engine_rank name out)
  list(FIND ZANTHO_ENGINE_RANKS "${name}" index)
  if(index LESS 0)
    set(${out} -1 PARENT_SCOPE)
  else()
    math(EXPR index "${index} + 1")
    list(GET ZANTHO_ENGINE_RANKS ${index} rank)
    set(${out} ${rank} PARENT_SCOPE)
  endif()
endfunction()

# Makes DIR (a folder of the source tree) reachable as "<alias>/..." through
# an include root of its own, and returns that root.
function(zantho_include_root alias dir out)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${alias}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${alias}")
    file(CREATE_LINK "${dir}" "${root}/${alias}" SYMBOLIC)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# zantho_engine_library(NAME [DEPS lib ...] [LIBS other ...])
# DEPS are engine folders (linked publicly); LIBS other targets.
function(zantho_engine_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;PRIVATE_LIBS" ${ARGN})
  zantho_engine_rank(${name} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "src/${name}: not an engine folder of ZANTHO_ENGINE_RANKS")
  endif()
  foreach(dep ${ARG_DEPS})
    zantho_engine_rank(${dep} dep_rank)
    if(dep_rank LESS 0 OR NOT dep_rank LESS rank)
      message(FATAL_ERROR "src/${name} may not depend on ${dep}: dependencies run from the host down to base")
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.S")
  add_library(zantho_${name} STATIC ${sources})
  zantho_include_root(${name} "${CMAKE_CURRENT_SOURCE_DIR}" root)
  target_include_directories(zantho_${name} PUBLIC "${root}")
  foreach(dep ${ARG_DEPS})
    target_link_libraries(zantho_${name} PUBLIC zantho_${dep})
  endforeach()
  target_link_libraries(zantho_${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZANTHO_ENGINE_LIBRARIES zantho_${name})
endfunction()

# Fails the configuration when an engine library links the platform layers or
# a library above it.
function(zantho_check_layering)
  get_property(engine GLOBAL PROPERTY ZANTHO_ENGINE_LIBRARIES)
  foreach(lib ${engine})
    string(REGEX REPLACE "^zantho_" "" name ${lib})
    zantho_engine_rank(${name} rank)
    get_target_property(links ${lib} LINK_LIBRARIES)
    get_target_property(ilinks ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep ${links} ${ilinks})
      if(dep MATCHES "^zantho_platform")
        message(FATAL_ERROR "${lib} links ${dep}: the engine reaches the platform only through its interfaces")
      endif()
      if(dep IN_LIST engine)
        string(REGEX REPLACE "^zantho_" "" dep_name ${dep})
        zantho_engine_rank(${dep_name} dep_rank)
        if(NOT dep_rank LESS rank)
          message(FATAL_ERROR "${lib} links ${dep}, which is not below it")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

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
