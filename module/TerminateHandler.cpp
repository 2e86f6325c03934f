// The DLL's own terminate handler. std::terminate can only come from a fault the module
// does not survive anyway (every COM method and export catches everything), and a shell
// host has no console to print to; the runtime's verbose handler, which names the
// exception's type on stderr, would bring the whole C++ name demangler (about 45 KB)
// into the image for that.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx
