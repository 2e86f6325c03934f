#pragma once
// Calls an export exactly as the setup program does, in assembly, and reports what the
// call did to the stack pointer and to the registers a callee must keep.
#include <windows.h>

extern "C" {

struct TCallCheck {
  int StackDelta;     // ESP (RSP, SP) after the call minus ESP before the arguments were pushed (RSP, SP at the call)
  int KeptRegisters;  // 1 when EBX, ESI and EDI (RBX, RSI, RDI and R12 to R15; X19 to X28) came back unchanged
};

#if defined(_M_ARM64) || defined(__aarch64__)
// The one ARM64 convention (CallStubsArm64.S): the first eight arguments in X0 to X7, a
// 32-bit one in the low half (W); the caller owns the stack. The names are those of the
// x64 callers, whose tests are the same.
// No arguments (InitSetupDLL).
DWORD CallWithNoArguments(FARPROC function, TCallCheck* check);
// One 32-bit argument in W0 (BeforeCopy).
DWORD CallWithOneArgument(FARPROC function, DWORD argument, TCallCheck* check);
// args[0..5] in X0 to X5 (qvTaskDialog).
DWORD CallWin64Convention6(FARPROC function, const UINT_PTR* args, TCallCheck* check);
#elif defined(_WIN64)
// The one 64-bit convention (CallStubs64.S): the first four arguments in RCX, RDX, R8
// and R9, the rest on the stack above 32 bytes of shadow space; the caller cleans up.
// No arguments (InitSetupDLL).
DWORD CallWithNoArguments(FARPROC function, TCallCheck* check);
// One 32-bit argument in ECX (BeforeCopy).
DWORD CallWithOneArgument(FARPROC function, DWORD argument, TCallCheck* check);
// args[0..3] in RCX, RDX, R8, R9; args[4] and args[5] on the stack (qvTaskDialog).
DWORD CallWin64Convention6(FARPROC function, const UINT_PTR* args, TCallCheck* check);
#else
// i386 (CallStubs.S).
// No arguments (InitSetupDLL).
DWORD __cdecl CallWithNoArguments(FARPROC function, TCallCheck* check);
// One 32-bit argument on the stack (BeforeCopy).
DWORD __cdecl CallWithOneStackArgument(FARPROC function, DWORD argument, TCallCheck* check);
// args[0..2] in EAX, EDX, ECX; args[3], args[4], args[5] pushed in that order (qvTaskDialog).
DWORD __cdecl CallRegisterConvention6(FARPROC function, const DWORD* args, TCallCheck* check);
#endif
}
