#pragma once
// What the statically linked C++ runtime keeps in the host process beyond the image's own
// memory, given back when the host unloads the module.
#include <windows.h>

namespace module {

// Called last at DLL_PROCESS_DETACH when FreeLibrary unloads the module (not at process
// exit): nothing the runtime registered may call into the image once it is unmapped.
void ReleaseRuntime() noexcept;

} // namespace module
