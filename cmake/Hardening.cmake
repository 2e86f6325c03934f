# The mitigations of the module's own code (docs/HARDENING.md), shared by the DLL, the
# units the unit tests link and the test-only DLL that checks the stack cookie.
#
# Stack cookies: -fstack-protector-strong with the module's own cookie and failure path
# (module/StackCookie.cpp), never MinGW's libssp. The flag is given to the compiler only:
# at link time it would make GCC's driver add libssp.
set(VIDADAZUROVA_HARDENING_COMPILE_OPTIONS -fstack-protector-strong)
# The entry point sets the cookie before the runtime runs the first protected code (the
# module's constructors), then hands over to the runtime's DllMainCRTStartup.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # x86: the entry is stdcall, and the image declares that it installs no SEH handler
  # (no instruction writes the exception list's head at fs:[0]; see the check below).
  set(VIDADAZUROVA_HARDENING_LINK_OPTIONS -Wl,--entry,_ModuleEntry@12 -Wl,--no-seh)
else()
  set(VIDADAZUROVA_HARDENING_LINK_OPTIONS -Wl,--entry,ModuleEntry)
endif()

# Fails the build of a 32-bit DLL that writes the head of the SEH exception list
# (fs:[0]): an image that declares NO_SEH must install no SEH handler, or Windows ends
# the process when an exception reaches it.
function(vidadazurova_check_no_seh target)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  find_program(VIDADAZUROVA_OBJDUMP NAMES ${MINGW_PREFIX}-objdump objdump REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check-no-seh.sh ${VIDADAZUROVA_OBJDUMP} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
