/*
 * Keeps the version numbers in one place and joins them as text, "2.0.0".
 */
#include "common/version.hpp"

namespace glyphora {

std::array<int, 3> version() { return {2, 0, 0}; }

std::string version_text() {
  const auto v = version();
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

}  // namespace glyphora
