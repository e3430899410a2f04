#pragma once
// The one error hierarchy of the core. what() is the finished message, worded
// for the user; the code that detects the fault builds it, since only it
// knows the file, the line and the value.

#include <stdexcept>
#include <string>

namespace glyphora {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A value read from a file or typed by a user is not what was expected.
class InvalidValue : public Error {
 public:
  using Error::Error;
};

// An operation was asked for in a state where it cannot run.
class PreconditionFailed : public Error {
 public:
  using Error::Error;
};

}  // namespace glyphora
