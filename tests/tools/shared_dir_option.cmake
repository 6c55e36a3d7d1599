# Configures a small project that includes cmake/ZanthoSharedDir.cmake and
# checks the folder the build ends up with: the default beside the source
# tree, or the one given with -DZANTHO_SHARED_DIR.
# Run: cmake -DZANTHO_CMAKE_DIR=... -DWORK_DIR=... -P shared_dir_option.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/src")
file(WRITE "${WORK_DIR}/src/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(shared_dir_probe LANGUAGES NONE)
list(APPEND CMAKE_MODULE_PATH \"${ZANTHO_CMAKE_DIR}\")
include(ZanthoSharedDir)
file(WRITE \"\${CMAKE_BINARY_DIR}/shared_dir.txt\" \"\${ZANTHO_SHARED_DIR}\")
")

function(configure_probe build expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/src" -B "${WORK_DIR}/${build}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure ${build} failed: ${err}")
  endif()
  file(READ "${WORK_DIR}/${build}/shared_dir.txt" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${build}: ZANTHO_SHARED_DIR is '${got}', expected '${expected}'")
  endif()
endfunction()

configure_probe(default "${WORK_DIR}/shared")
configure_probe(elsewhere "${WORK_DIR}/elsewhere/shared" "-DZANTHO_SHARED_DIR=${WORK_DIR}/elsewhere/shared")
configure_probe(elsewhere_typed "${WORK_DIR}/typed" "-DZANTHO_SHARED_DIR:PATH=${WORK_DIR}/typed")
# A later configure of the same build keeps the folder chosen first.
configure_probe(elsewhere "${WORK_DIR}/elsewhere/shared")
file(REMOVE_RECURSE "${WORK_DIR}")
