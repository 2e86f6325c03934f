#pragma once
// The frame's errors. They never leave a COM method or an export: the boundary catches them.
#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

class EOleRegistrationError : public Exception {
public:
  using Exception::Exception;
};

} // namespace vcl
