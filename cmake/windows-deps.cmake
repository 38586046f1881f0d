# Included right after project() in the Windows cross build (CMAKE_PROJECT_tapburn_INCLUDE):
# builds Brotli's decoder (and, for the tests, its encoder) for the target from Debian's
# brotli source package, which cmake/fetch-sources.sh unpacks under build/cache/.

set(TAPBURN_SOURCE_CACHE "${CMAKE_SOURCE_DIR}/build/cache" CACHE PATH
    "Where cmake/fetch-sources.sh unpacks the Debian source packages")

file(GLOB _tapburn_brotli_dirs LIST_DIRECTORIES true "${TAPBURN_SOURCE_CACHE}/brotli/brotli-*")
list(FILTER _tapburn_brotli_dirs EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
list(SORT _tapburn_brotli_dirs)
list(POP_BACK _tapburn_brotli_dirs TAPBURN_BROTLI_SOURCE_DIR)
if(NOT TAPBURN_BROTLI_SOURCE_DIR OR NOT EXISTS "${TAPBURN_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR
    "Brotli source not found under ${TAPBURN_SOURCE_CACHE}/brotli: run cmake/fetch-sources.sh first")
endif()
message(STATUS "Brotli source for the target: ${TAPBURN_BROTLI_SOURCE_DIR}")

enable_language(C)
file(GLOB _tapburn_brotli_common "${TAPBURN_BROTLI_SOURCE_DIR}/c/common/*.c")
file(GLOB _tapburn_brotli_dec "${TAPBURN_BROTLI_SOURCE_DIR}/c/dec/*.c")
file(GLOB _tapburn_brotli_enc "${TAPBURN_BROTLI_SOURCE_DIR}/c/enc/*.c")

add_library(tapburn_brotlicommon STATIC EXCLUDE_FROM_ALL ${_tapburn_brotli_common})
target_include_directories(tapburn_brotlicommon SYSTEM PUBLIC "${TAPBURN_BROTLI_SOURCE_DIR}/c/include")
set_target_properties(tapburn_brotlicommon PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)

add_library(tapburn_brotlidec STATIC EXCLUDE_FROM_ALL ${_tapburn_brotli_dec})
target_link_libraries(tapburn_brotlidec PUBLIC tapburn_brotlicommon)
add_library(tapburn::brotlidec ALIAS tapburn_brotlidec)

add_library(tapburn_brotlienc STATIC EXCLUDE_FROM_ALL ${_tapburn_brotli_enc})
target_link_libraries(tapburn_brotlienc PUBLIC tapburn_brotlicommon)
target_link_libraries(tapburn_brotlienc PRIVATE m)
add_library(tapburn::brotlienc ALIAS tapburn_brotlienc)

# Third-party C: built as its authors wrote it, without the project's warning set.
foreach(_target tapburn_brotlicommon tapburn_brotlidec tapburn_brotlienc)
  target_compile_options(${_target} PRIVATE -w -O2)
endforeach()

# The Windows test programs register with ctest from tests/windows/, which needs testing
# enabled here, in the top directory, even with the core's Linux tests off.
if(TAPBURN_WINDOWS_TESTS)
  enable_testing()
endif()
