# Cross build for 32-bit Windows with Debian's MinGW-w64 (win32 thread model).
set(CMAKE_SYSTEM_PROCESSOR i686)
# The architecture as the project names it (the DLLs, the support check, the suites).
set(VIDADAZUROVA_ARCH x86)
set(MINGW_PREFIX i686-w64-mingw32)
# GCC, not clang: the module links Debian's GCC-built libstdc++ statically, and on 32-bit
# x86 clang and GCC pass an empty class argument (an iterator tag) differently: clang
# leaves it out, GCC gives it a stack slot, and both sides of a thiscall pop their own
# count. A template instantiated by clang and called from libstdc++'s own code (a
# substring's construction, for one) returns with the stack 4 bytes off, and the process
# crashes (LLVM issue 58255, open). The 64-bit ABI passes such an argument in a register,
# which no one pops, so the x64 build is not concerned. The 32-bit DLL therefore has no PDB.
if(NOT DEFINED VIDADAZUROVA_MINGW_COMPILER)
  set(VIDADAZUROVA_MINGW_COMPILER gcc)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
