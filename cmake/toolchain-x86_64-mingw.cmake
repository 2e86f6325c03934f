# Cross build for 64-bit Windows with Debian's MinGW-w64 (win32 thread model): the
# companion DLL that 64-bit Explorer loads.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The architecture as the project names it (the DLLs, the support check, the package).
set(VIDADAZUROVA_ARCH x64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
