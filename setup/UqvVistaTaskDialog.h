#pragma once
// The task dialog export for callers outside the module: a task dialog on Windows
// Vista and later, a message box with OK and Cancel before.
#include <windows.h>

namespace setup {

// Texts are counted 8-bit strings: the length lies in the 4 bytes before the first
// character; a null pointer is the empty text. The icon is a string pointer or a
// MAKEINTRESOURCEW number, so it is as wide as a pointer. Returns the button chosen
// (IDOK, IDCANCEL, IDRETRY, IDYES, IDNO, or 3 for Close), 0 when nothing could be shown.
int ShowTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content,
                   UINT_PTR icon, DWORD buttons);

} // namespace setup

#ifdef _WIN64
// 64-bit code has one calling convention: Owner, Title, MainInstruction and Content in
// RCX, RDX, R8 and R9, Icon and Buttons on the stack, which the caller cleans up.
extern "C" int qvTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content,
                            UINT_PTR icon, DWORD buttons);
#else
// The exported qvTaskDialog is an assembly thunk (UqvVistaTaskDialogThunk.S): it takes
// arguments 1 to 3 in EAX, EDX and ECX and 4 to 6 from the stack, removes those 12
// bytes, and calls this with all six.
extern "C" int __cdecl qvTaskDialogBody(HWND owner, const char* title, const char* mainInstruction,
                                        const char* content, DWORD icon, DWORD buttons);
#endif
