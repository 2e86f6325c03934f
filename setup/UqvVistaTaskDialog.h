#pragma once
// The task dialog export for callers outside the module: a task dialog on Windows
// Vista and later, a message box with OK and Cancel before.
#include <windows.h>

namespace setup {

// Texts are counted 8-bit strings: the length lies in the 4 bytes before the first
// character; a null pointer is the empty text. Returns the button chosen (IDOK,
// IDCANCEL, IDRETRY, IDYES, IDNO, or 3 for Close), 0 when nothing could be shown.
int ShowTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content,
                   DWORD icon, DWORD buttons);

} // namespace setup

// The exported qvTaskDialog is an assembly thunk (UqvVistaTaskDialogThunk.S): it takes
// arguments 1 to 3 in EAX, EDX and ECX and 4 to 6 from the stack, removes those 12
// bytes, and calls this with all six.
extern "C" int __cdecl qvTaskDialogBody(HWND owner, const char* title, const char* mainInstruction,
                                        const char* content, DWORD icon, DWORD buttons);
