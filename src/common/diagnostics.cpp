#include "common/diagnostics.hpp"

#include <iostream>

namespace glyphora::diag {

namespace {
std::ostream* current_out = nullptr;
std::ostream* current_err = nullptr;

std::ostream*& slot(Sink sink) { return sink == Sink::out ? current_out : current_err; }
}  // namespace

std::ostream& out() { return current_out ? *current_out : std::cout; }
std::ostream& err() { return current_err ? *current_err : std::cerr; }

Capture::Capture(Sink sink) : sink_(sink), previous_(slot(sink)) { slot(sink) = &buffer_; }
Capture::~Capture() { slot(sink_) = previous_; }

Redirect::Redirect(std::ostream& to) : previous_(current_out) { current_out = &to; }
Redirect::~Redirect() { current_out = previous_; }

}  // namespace glyphora::diag
