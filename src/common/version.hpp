#pragma once

#include <array>
#include <string>

namespace glyphora {

// The package's version as three numbers.
std::array<int, 3> version();
std::string version_text();

}  // namespace glyphora
