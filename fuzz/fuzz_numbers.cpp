#include <string_view>

#include "common/numformat.hpp"
#include "common/utils.hpp"
#include "fuzz_support.hpp"

// The parsers, and the formatter's round trip: every double that parses is
// written back in a form that reads as the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::expect_loads_or_fails([&] { utils::parse_int("n", text, "fuzz"); });
  fuzz::expect_loads_or_fails([&] { utils::parse_float("n", text, "fuzz", true); });
  fuzz::expect_loads_or_fails([&] { utils::parse_bool("n", text, "fuzz", true); });
  if (const auto d = numformat::parse_decimal(text)) {
    const auto back = numformat::parse_decimal(numformat::repr(*d));
    if (!back || *back != *d) __builtin_trap();
    (void)numformat::fixed(*d, 3);
    (void)numformat::round_to(*d, 3);
  }
  return 0;
}
