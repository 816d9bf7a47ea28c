# Shared part of the MinGW-w64 toolchain files; KVO_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${KVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVO_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KVO_MINGW_TRIPLE}-objdump)
set(CMAKE_DLLTOOL ${KVO_MINGW_TRIPLE}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${KVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under Wine through a wrapper that keeps Wine quiet, off any
# display and in a prefix of this build's own (see the wrapper).
find_program(KVO_WINE NAMES wine)
if(KVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()

# The MinGW run-time (libgcc, libstdc++, winpthread) is linked in, so that
# kvoemail.dll and the programs need nothing beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
