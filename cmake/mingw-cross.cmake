# What both cross toolchains share; each sets CMAKE_SYSTEM_PROCESSOR and MINGW_PREFIX
# first. Debian's MinGW-w64 with the win32 thread model: the module needs no pthread
# emulation (which would leak handles at every unload and add to its size); the
# runtime is linked statically.
#
# The compiler is Debian's clang with lld (cmake/clang/), on the same MinGW-w64 runtime,
# libstdc++ and libgcc: it writes CodeView and a PDB, which WinDbg and Visual Studio read
# for a customer's crash dump (GCC writes only DWARF, which they do not read for PE
# images). -DVIDADAZUROVA_MINGW_COMPILER=gcc builds with GCC and GNU ld instead, for a
# developer's comparison; those DLLs have no PDB.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED VIDADAZUROVA_MINGW_COMPILER)
  set(VIDADAZUROVA_MINGW_COMPILER clang)
endif()
set(VIDADAZUROVA_MINGW_COMPILER ${VIDADAZUROVA_MINGW_COMPILER} CACHE STRING "clang (with lld, the shipped DLLs) or gcc")
if(VIDADAZUROVA_MINGW_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER   ${MINGW_PREFIX}-gcc-win32)
  set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-win32)
  set(CMAKE_ASM_COMPILER ${MINGW_PREFIX}-gcc-win32)
else()
  set(CMAKE_C_COMPILER   ${CMAKE_CURRENT_LIST_DIR}/clang/${MINGW_PREFIX}-clang)
  set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/clang/${MINGW_PREFIX}-clang++)
  set(CMAKE_ASM_COMPILER ${CMAKE_CURRENT_LIST_DIR}/clang/${MINGW_PREFIX}-clang)
endif()
set(CMAKE_RC_COMPILER  ${MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Every binary of the build runs under Wine; ctest starts them through this wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)
