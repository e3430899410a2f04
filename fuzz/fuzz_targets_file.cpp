/*
 * Loads the input as a targets table in one of three formats.
 */
#include "fuzz_support.hpp"
#include "tables/table_reader.hpp"
#include "tables/targets.hpp"

// The first byte chooses the format: CSV, .xlsx or .xls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  if (size == 0) return 0;
  // Set once per process, at the first non-empty input.
  static const bool helper_named = (tables::set_xls_reader_program(GLYPHORA_XLS_READER), true);
  (void)helper_named;
  static const char* names[] = {"targets.csv", "targets.xlsx", "targets.xls"};
  // A first byte of 7 gives 7 % 3 = 1, targets.xlsx.
  const std::string path = fuzz::write(names[data[0] % 3], data + 1, size - 1);
  fuzz::expect_loads_or_fails([&] { tables::load_targets(path); });
  return 0;
}
