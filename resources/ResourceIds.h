// Resource identifiers of the module, shared by its resource script and its code.
#pragma once

// The padlock (16 to 256 px). Explorer reads it by this number from the DLL's path,
// "<path>,-101", so the number is part of the module's interface: never reuse it.
#define IDI_PADLOCK 101
