/*
 * Feeds the input, as trials.csv, to the coded-session reader of trial numbers and then to the
 * test of whether a folder is a coded session.
 */
#include "codedsession/folder.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  namespace dio = glyphora::codedsession;
  const std::string path = fuzz::write("trials.csv", data, size);
  fuzz::expect_loads_or_fails([] { glyphora::codedsession::load_coded_trials_nums(fuzz::folder()); });
  fuzz::expect_loads_or_fails([] { glyphora::codedsession::is_coded_session_folder(fuzz::folder()); });
  return 0;
}
