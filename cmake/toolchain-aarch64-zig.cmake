# Cross build for ARM64 Windows with Zig 0.11 (clang 16, libc++, mingw-w64's ARM64
# runtime): the companion DLL that Explorer on Windows on ARM loads. Zig and the arm64
# Wine that runs the suite are made by scripts/setup-arm64.sh, outside the checkout.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
# The architecture as the project names it (the DLLs, the support check, the package).
set(VIDADAZUROVA_ARCH arm64)
set(CMAKE_C_COMPILER   ${CMAKE_CURRENT_LIST_DIR}/zig/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-c++)
set(CMAKE_ASM_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-cc)
# Zig has no resource compiler. Debian's llvm-windres takes windres's options, which
# CMake's MinGW rules use, and writes an ARM64 object; the MinGW headers give winver.h.
find_program(VIDADAZUROVA_LLVM_WINDRES NAMES llvm-windres llvm-windres-16 llvm-windres-15 llvm-windres-14 REQUIRED)
set(CMAKE_RC_COMPILER ${VIDADAZUROVA_LLVM_WINDRES})
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 -I/usr/share/mingw-w64/include -D_WIN64")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Every binary of the build runs under the arm64 Wine; ctest starts them through this.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec-arm64)
# Zig links its C++ runtime (libc++, libc++abi, libunwind) and mingw-w64's statically
# into every binary; it knows neither -static-libgcc nor -static-libstdc++.
set(VIDADAZUROVA_ZIG ON)
