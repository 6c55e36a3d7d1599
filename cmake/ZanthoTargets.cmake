include(GoogleTest)

# Adds every immediate subfolder of DIR that has a CMakeLists.txt.
function(zantho_add_subdirs dir)
  file(GLOB children RELATIVE "${CMAKE_SOURCE_DIR}/${dir}" "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child ${children})
    if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}/${child}" "${CMAKE_BINARY_DIR}/${dir}/${child}")
    endif()
  endforeach()
endfunction()

# Each test case is a ctest test of its own unless ZANTHO_TEST_PER_BINARY: then
# each test binary is one ctest test, which spares a process start per case
# (CI: scripts/test counts the cases from the binaries' XML output).
option(ZANTHO_TEST_PER_BINARY "One ctest test per test binary instead of per test case" OFF)

# zantho_add_gtest(NAME SOURCES a.cpp ... LIBS lib ... [LABELS label ...])
# One test binary; each test case becomes a ctest test (see above). Tests find the shared
# test vectors through the ZANTHO_SHARED_DIR definition and the repository through ZANTHO_SOURCE_DIR.
# Test binaries run with no sound device: SDL then fails at once instead of
# asking ALSA for its device list, which costs about a second per engine start
# (ten under ThreadSanitizer, which intercepts each library ALSA loads) and
# finds nothing on a CI machine anyway. Tests that need an output bring their own.
set(ZANTHO_TEST_ENVIRONMENT "SDL_AUDIODRIVER=zantho-no-such-driver")

function(zantho_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ZANTHO_FUZZ)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared fixtures are reached as "support/...".
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    ZANTHO_SHARED_DIR="${ZANTHO_SHARED_DIR}"
    ZANTHO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZANTHO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A precompiled header pays for itself only over several sources.
  list(LENGTH ARG_SOURCES source_count)
  if(ZANTHO_PCH_TESTS AND source_count GREATER 2)
    target_precompile_headers(${name} PRIVATE ${ZANTHO_TEST_PCH_HEADERS})
  endif()
  if("threaded" IN_LIST ARG_LABELS)
    add_dependencies(threaded_tests ${name})
    # These suites start Mesa's rasteriser threads; ThreadSanitizer is told to
    # leave Mesa's own synchronisation alone.
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/tsan_gl_suppressions.cpp")
  endif()
  if(ZANTHO_TEST_PER_BINARY)
    # The binary runs once and writes each case's result to its own XML file,
    # listed in gtest_binaries.txt for the runner that counts them.
    set(xml "${CMAKE_BINARY_DIR}/gtest-results/${name}.xml")
    add_test(NAME ${name} COMMAND ${name} "--gtest_output=xml:${xml}")
    # All the cases in one process: more time than one case is given.
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 2700
      ENVIRONMENT "${ZANTHO_TEST_ENVIRONMENT}")
    set_property(GLOBAL APPEND PROPERTY ZANTHO_GTEST_BINARIES "${name}\t${ARG_PREFIX}\t${xml}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${ZANTHO_TEST_ENVIRONMENT}")
  endif()
endfunction()

function(_zantho_write_gtest_binary_list)
  get_property(lines GLOBAL PROPERTY ZANTHO_GTEST_BINARIES)
  list(JOIN lines "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/gtest_binaries.txt" "${text}\n")
endfunction()
if(ZANTHO_TEST_PER_BINARY)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _zantho_write_gtest_binary_list)
endif()

# zantho_add_fuzzer(NAME SOURCES a.cpp ... LIBS lib ...)
# The source defines LLVMFuzzerTestOneInput. With ZANTHO_FUZZ or ZANTHO_LIBFUZZER it
# links libFuzzer; otherwise it links a small driver that replays the files of
# fuzz/corpus/NAME. Either way that replay runs as a ctest test so found crashes
# stay fixed. The build tree's fuzz_targets.txt lists every fuzz binary.
function(zantho_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY ZANTHO_FUZZ_TARGETS ${name})
  set(corpus "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}")
  if(ZANTHO_FUZZ OR ZANTHO_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # -runs=0: run every input of the folder once, then stop.
    set(replay ${name} -runs=0 "${corpus}")
  else()
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp")
    set(replay ${name} "${corpus}")
  endif()
  if(ZANTHO_TESTS AND EXISTS "${corpus}")
    add_test(NAME ${name}.replay COMMAND ${replay})
  endif()
endfunction()

function(_zantho_write_fuzz_target_list)
  get_property(names GLOBAL PROPERTY ZANTHO_FUZZ_TARGETS)
  set(lines "")
  foreach(name IN LISTS names)
    string(APPEND lines "$<TARGET_FILE:${name}>\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz_targets.txt" CONTENT "${lines}")
endfunction()
# Written once every folder has added its targets.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _zantho_write_fuzz_target_list)

# zantho_add_bench(NAME SOURCES a.cpp ... LIBS lib ...)
function(zantho_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    ZANTHO_SHARED_DIR="${ZANTHO_SHARED_DIR}" ZANTHO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Shared timing helpers are reached as "support/...".
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/bench")
endfunction()

# With ZANTHO_PCH_LIBS, every static library of more than two C++ sources
# under DIR (and its subfolders) gets the common standard headers precompiled.
function(zantho_precompile_library_headers dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR own)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER 2)
      target_precompile_headers(${target} PRIVATE ${ZANTHO_LIBRARY_PCH_HEADERS})
    endif()
  endforeach()
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    zantho_precompile_library_headers("${child}")
  endforeach()
endfunction()
if(ZANTHO_PCH_LIBS)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zantho_precompile_library_headers "${CMAKE_SOURCE_DIR}")
endif()
