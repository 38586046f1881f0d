# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# has std::thread and std::mutex). Programs built here run under Wine on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAPBURN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAPBURN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAPBURN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAPBURN_MINGW_PREFIX}-windres)

# Libraries and headers from the mingw sysroot only; programs (brotli, the asset step's
# tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAPBURN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is one self-contained .exe: no libstdc++, libgcc or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
