#pragma once
// The module's stack cookie (see StackCookie.cpp).
#include <cstdint>

namespace module {

// Sets the cookie once per process, before any function built with the checks runs.
void InitStackCookie();
// The cookie now in use.
std::uintptr_t StackCookie();

} // namespace module
