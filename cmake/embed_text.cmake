# Compiles a text file into the program as a string constant:
#   tapburn_embed_text(<text file> <header to write> <C++ namespace> <constant name>)
# The header is rewritten when the file changes (CMake re-runs its configure step).
function(tapburn_embed_text file header namespace name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  if(text MATCHES "\\)tapburn_text\"")
    message(FATAL_ERROR "${file} contains the raw-string delimiter")
  endif()
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${file})
  file(WRITE ${header}.tmp
    "#pragma once\n// Generated from ${source}.\n"
    "namespace ${namespace} {\n"
    "inline constexpr const char* ${name} = R\"tapburn_text(${text})tapburn_text\";\n"
    "}  // namespace ${namespace}\n")
  file(COPY_FILE ${header}.tmp ${header} ONLY_IF_DIFFERENT)
endfunction()
