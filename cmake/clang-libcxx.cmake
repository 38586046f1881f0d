# The fuzz preset's compiler: the newest Debian clang installed together with its libc++
# and its fuzzer runtime (scripts/setup.sh installs the newest that the release has).
# Debian's releases ship different clangs; the harnesses build with any of them from 16 on.

file(GLOB _tapburn_llvm_dirs LIST_DIRECTORIES true /usr/lib/llvm-*)
set(_tapburn_best "")
foreach(_dir IN LISTS _tapburn_llvm_dirs)
  string(REGEX MATCH "llvm-([0-9]+)$" _match "${_dir}")
  set(_version "${CMAKE_MATCH_1}")
  # The fuzzer runtime's place changed with LLVM 18 (lib/linux/ to a folder per target).
  file(GLOB _fuzzer "${_dir}/lib/clang/*/lib/*/libclang_rt.fuzzer*.a")
  if(_version AND EXISTS "${_dir}/bin/clang++" AND EXISTS "${_dir}/lib/libc++.so"
     AND EXISTS "${_dir}/lib/libc++abi.so" AND _fuzzer)
    if(NOT _tapburn_best OR _version GREATER _tapburn_best)
      set(_tapburn_best "${_version}")
    endif()
  endif()
endforeach()
if(NOT _tapburn_best)
  message(FATAL_ERROR "No clang with libc++ and its fuzzer runtime under /usr/lib/llvm-*: "
                      "run scripts/setup.sh test")
endif()

set(CMAKE_CXX_COMPILER "/usr/lib/llvm-${_tapburn_best}/bin/clang++")
