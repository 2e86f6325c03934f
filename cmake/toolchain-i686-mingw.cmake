# Cross build for 32-bit Windows with Debian's MinGW-w64 (win32 thread model), by clang and
# lld on GCC's runtime as the x64 build (mingw-cross.cmake), for the PDB. On 32-bit x86
# clang and GCC do not pass every argument alike (an empty class such as an iterator tag,
# LLVM issue 58255), and the statically linked libstdc++ is GCC's: each link takes it from
# a copy in which the templates that both compilers instantiate stay GCC's own for GCC's
# code (cmake/clang/gcc-runtime-copy.py), and the calls that the module's code makes into
# it are checked (hardening_gcc_runtime_calls).
set(CMAKE_SYSTEM_PROCESSOR i686)
# The architecture as the project names it (the DLLs, the support check, the suites).
set(VIDADAZUROVA_ARCH x86)
set(MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
