#pragma once
// Calls an export exactly as the setup program does, in assembly, and reports what the
// call did to the stack pointer and to the registers a callee must keep.
#include <windows.h>

extern "C" {

struct TCallCheck {
  int EspDelta;       // ESP after the call minus ESP before the arguments were pushed
  int KeptRegisters;  // 1 when EBX, ESI and EDI came back unchanged
};

// No arguments (InitSetupDLL).
DWORD __cdecl CallWithNoArguments(FARPROC function, TCallCheck* check);
// One 32-bit argument on the stack (BeforeCopy).
DWORD __cdecl CallWithOneStackArgument(FARPROC function, DWORD argument, TCallCheck* check);
// args[0..2] in EAX, EDX, ECX; args[3], args[4], args[5] pushed in that order (qvTaskDialog).
DWORD __cdecl CallRegisterConvention6(FARPROC function, const DWORD* args, TCallCheck* check);
}
