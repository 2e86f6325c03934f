// Module entry: the load-time steps run here, once, on the loading thread, before the
// module hands out any object; the unload steps release what they made.
#include <windows.h>

#include "cryptmenu/PadlockBitmap.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/PackagedCommand.h"
#include "environment/UviDadazUrovaTools.h"
#include "module/RuntimeRelease.h"
#include "server/UviDadazUrova32Main.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        environment::CaptureSystemVersion();
        environment::InitStepAside();
        cryptmenu::InitMenuGlobals();
        server::CreateComServer(instance);
        break;
      case DLL_PROCESS_DETACH:
        // At process exit (reserved != NULL) the other threads have been stopped wherever
        // they were, perhaps inside the module holding the COM server's lock (a setup
        // program's DllRegisterServer on a hung registry, a menu build): waiting for it
        // here would never end, and a shell that cannot exit hangs the user's logoff.
        // Memory, handles and GDI objects go with the process; nothing is released then.
        if (reserved != nullptr) break;
        server::FreeComServer();
        cryptmenu::ReleaseMenuGlobals();
        // The shell's menus are gone by the time it unloads an idle extension.
        cryptmenu::ReleasePadlockBitmaps();
        environment::ReleaseStepAside();
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may leave the loader's call; a failed step leaves its defaults.
  }
  // A shell unloads an idle extension (reserved == NULL) and may load it again later:
  // what the runtime left in the process goes back then. At process exit (reserved !=
  // NULL) other threads may have been stopped anywhere and the process goes with them, so
  // nothing is released then.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) module::ReleaseRuntime();
  return TRUE;
}
