// The example session in the repository is exactly what the generator makes
// from its recorded options, so it can always be rebuilt.

#include <gtest/gtest.h>

#include <filesystem>

#include "corpus.hpp"
#include "common/files.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

TEST(ExampleSession, IsReproducibleFromTheGenerator) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.empty_trials = {5};
  options.no_value_trials = {9};
  glyphora::corpus::write_raw_session(dir.str(), options);
  const std::filesystem::path example = GLYPHORA_SOURCE_DIR "/examples/raw_session";
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.str())) {
    const auto name = entry.path().filename().string();
    // The files end their lines as the platform does.
    EXPECT_EQ(glyphora::files::read_file(entry.path().string()),
              glyphora::testing::written(glyphora::files::read_file((example / name).string())))
        << name;
    ++n;
  }
  EXPECT_EQ(n, 15u);
}
