#pragma once
// Small questions to the operating system, kept here so that call sites stay
// free of platform conditionals.

namespace glyphora::platform {

// Whether standard output is an interactive terminal (progress bars are shown
// only then).
bool stdout_is_terminal();

}  // namespace glyphora::platform
