# mingw-w64.cmake: cross build for 64-bit Windows with Debian's MinGW-w64
# (the -posix thread variant, for std::thread), the programs linked
# statically so that they need no DLLs beside them. Tests run under Wine
# through cmake/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GONDAMIR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GONDAMIR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GONDAMIR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GONDAMIR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GONDAMIR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
