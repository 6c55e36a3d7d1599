# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(ZANTHO_WERROR)
  add_compile_options(-Werror)
endif()

if(ZANTHO_SANITIZE)
  add_compile_options(-fsanitize=${ZANTHO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZANTHO_SANITIZE})
  add_compile_definitions(ZANTHO_SANITIZED=1)
endif()

# Test sources spend much of their compile time reading the same framework and
# standard headers: CI's clang tree has them precompiled once per test binary.
# Not for gcc 12: through a precompiled header it reports false warnings from
# inside the standard library (-Warray-bounds in std::string), which -Werror fails.
option(ZANTHO_PCH_TESTS "Precompile the common headers of each test binary" OFF)
set(ZANTHO_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h>
  <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <optional> <span> <sstream> <string> <string_view> <thread> <vector>)

# The libraries' sources read many of the same standard headers: the clang tree
# precompiles those once per library (see zantho_precompile_library_headers).
option(ZANTHO_PCH_LIBS "Precompile the common standard headers of each library" OFF)
set(ZANTHO_LIBRARY_PCH_HEADERS
  <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <optional>
  <span> <string> <string_view> <utility> <vector>)

# ZANTHO_FUZZ builds the fuzz targets alone. ZANTHO_LIBFUZZER keeps the tests
# and tools beside them, so one clang tree (with ZANTHO_SANITIZE=address,undefined)
# serves both the sanitizer tests and the fuzzing runs.
option(ZANTHO_LIBFUZZER "Link the fuzz targets with libFuzzer and keep the tests and tools (clang only)" OFF)
if(ZANTHO_FUZZ OR ZANTHO_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZANTHO_FUZZ and ZANTHO_LIBFUZZER need clang")
  endif()
  # Coverage hooks in every object; only the fuzz targets link libFuzzer, and
  # the sanitizer runtimes give every other binary empty hooks.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_compile_definitions(ZANTHO_FUZZING=1)
endif()
if(ZANTHO_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
