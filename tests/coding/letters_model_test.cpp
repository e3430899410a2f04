// A letters model's file: read back as written, scored by its trees, and
// refused, naming the file, when it is not one of ours.

#include "coding/letters_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "coding/letters.hpp"
#include "common/error.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::coding;

namespace {

// One tree on feature 0: below 0.5 (or missing) the left leaf.
LettersModel stump() {
  LettersModel m;
  m.features = {"a", "b"};
  m.trees.push_back({{0, -1, -1}, {0.5f, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, -2.0, 3.0}});
  m.base_margin = 0.5;
  m.folders = {"coded"};
  m.words = 3;
  m.letters = 12;
  m.options = R"({"depth":1})";
  return m;
}

}  // namespace

TEST(LettersModel, ScoresByItsTreesAndReadsBackAsWritten) {
  glyphora::testing::TempDir dir;
  dir.write("m.json", letters_model_text(stump()));
  const LettersModel m = read_letters_model(dir.file("m.json"));
  EXPECT_EQ(m.features, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.words, 3u);
  EXPECT_EQ(m.letters, 12u);
  EXPECT_EQ(m.folders, std::vector<std::string>{"coded"});
  const auto sigmoid = [](double x) { return 1 / (1 + std::exp(-x)); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_DOUBLE_EQ(m.probability({0.2f, 0}), sigmoid(-1.5));
  EXPECT_DOUBLE_EQ(m.probability({0.5f, 0}), sigmoid(3.5));  // not below the threshold
  EXPECT_DOUBLE_EQ(m.probability({nan, 0}), sigmoid(-1.5));  // missing: the tree's missing side
  EXPECT_EQ(letters_model_text(m), letters_model_text(stump()));
}

TEST(LettersModel, AFileThatIsNotOneOfOursIsRefusedNamingIt) {
  glyphora::testing::TempDir dir;
  const std::string text = letters_model_text(stump());
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  LettersModel other_feature = stump(), cycle = stump();
  other_feature.trees[0].feature[0] = 7;  // a feature it does not have
  cycle.trees[0].yes[0] = 0;
  const struct {
    std::string text, says;
  } cases[] = {
      {text.substr(0, text.size() / 2), "not JSON"},
      {"{\"format\": \"something else\"}", "it is not a letters model"},
      {with("\"version\": 1", "\"version\": 2"), "format version 2; this Glyphora reads version 1"},
      {with("\"version\": 1", "\"version\": \"1\""), "names no format version"},
      {letters_model_text(other_feature), "splits on feature 7"},
      {letters_model_text(cycle), "not a later node"},
      {with("\"trees\"", "\"forest\""), "damaged"},
  };
  for (const auto& c : cases) {
    dir.write("m.json", c.text);
    try {
      (void)read_letters_model(dir.file("m.json"));
      ADD_FAILURE() << c.says;
    } catch (const glyphora::InvalidValue& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Cannot read the letters model " + dir.file("m.json")), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  // A model of other features is ours, but not for this proposal.
  EXPECT_THROW(check_letters_model(stump(), "m.json"), glyphora::InvalidValue);
}
