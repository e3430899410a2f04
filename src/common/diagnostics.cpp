#include "common/diagnostics.hpp"

#include <iostream>

namespace glyphora::diag {

namespace {
std::ostream* current = nullptr;
}

std::ostream& out() { return current ? *current : std::cout; }

Capture::Capture() : previous_(current) { current = &buffer_; }
Capture::~Capture() { current = previous_; }

Redirect::Redirect(std::ostream& to) : previous_(current) { current = &to; }
Redirect::~Redirect() { current = previous_; }

}  // namespace glyphora::diag
