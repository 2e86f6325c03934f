// Module entry: the load-time steps run here, once, on the loading thread, before the
// module hands out any object; the unload steps release what they made.
#include <windows.h>

#include "cryptmenu/PadlockBitmap.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/UviDadazUrovaTools.h"
#include "server/UviDadazUrova32Main.h"

// The statically linked C++ runtime's release of its emergency exception pool (the
// memory it keeps for exceptions raised when the heap is exhausted), allocated anew at
// every load of the image and otherwise never freed.
namespace __gnu_cxx {
void __freeres() noexcept;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        environment::CaptureSystemVersion();
        cryptmenu::InitMenuGlobals();
        server::CreateComServer(instance);
        break;
      case DLL_PROCESS_DETACH:
        server::FreeComServer();
        cryptmenu::ReleaseMenuGlobals();
        // The shell's menus are gone by the time it unloads an idle extension; at process
        // exit the GDI objects go with the process.
        if (reserved == nullptr) cryptmenu::ReleasePadlockBitmaps();
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may leave the loader's call; a failed step leaves its defaults.
  }
  // A shell unloads an idle extension (reserved == NULL) and may load it again later:
  // without this every such cycle leaves the pool behind. After the unload steps the
  // module raises no exception; what the runtime destroys after DllMain are plain
  // strings. At process exit (reserved != NULL) other threads may have been stopped
  // anywhere and the heap goes with the process, so nothing is freed then.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
