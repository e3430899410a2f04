#include "fuzz_support.hpp"
#include "interchange/inkml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // With and without a sampling rate, so that untimed documents are read too.
  fuzz::expect_loads_or_fails([&] { interchange::read_inkml(bytes, "fuzz.inkml", {}); });
  fuzz::expect_loads_or_fails([&] { interchange::read_inkml(bytes, "fuzz.inkml", {100.0, 10.0}); });
  return 0;
}
