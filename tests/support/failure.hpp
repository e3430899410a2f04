#pragma once
// The message of the project's error that a call raises, or "(no failure)".

#include <string>

#include "common/error.hpp"

namespace glyphora::testing {

template <class F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const glyphora::Error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace glyphora::testing
