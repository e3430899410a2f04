/*
 * Parses the input from memory as SVC text; the parity of its length sets the flag, so both
 * settings get exercised.
 */
#include "fuzz_support.hpp"
#include "interchange/text_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::expect_loads_or_fails([&] { interchange::read_svc(bytes, "fuzz.svc", size % 2 == 0); });
  return 0;
}
