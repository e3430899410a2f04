/*
 * Checks the generators that compute extra columns for characters, and the table they are written
 * to. A generator pairs a function with its output fields; the function's parameters decide
 * whether it also sees the rows gathered so far. apply_value_generators_to_trial runs a list of
 * generators on one trial and returns rows keyed by character number, and
 * generate_char_level_custom_values writes the rows of many trials to a file. Generators run in
 * list order, so one that reads another's column has to come after it. The trials here have no
 * strokes, so the functions use only numbers, counts and earlier values.
 */
#include "codedsession/measure_generators.hpp"

#include <gtest/gtest.h>

#include "support/line_ends.hpp"
#include "support/failure.hpp"

#include "common/error.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession::detail;

using namespace glyphora::codedsession;
using glyphora::Record;
using glyphora::Value;

using glyphora::testing::failure;

namespace {

CodedTrialPtr trial_with(int n_chars, std::string response, long long id = 1) {
  std::vector<CharacterPtr> chars;
  for (int i = 1; i <= n_chars; ++i) chars.push_back(std::make_shared<Character>(i));
  return std::make_shared<CodedTrial>(std::nullopt, id, 1, Value(7LL), Value("ab c"), Value(), Value("OK"),
                                      std::move(response), Value(0LL), Value(), Value(), Value(), std::move(chars),
                                      std::vector<StrokePtr>{});
}

ValueGeneratorPtr char_num_times(int k, const char* column) {
  // k is captured by value because the generator lives on after this function has returned.
  return std::make_shared<ValueGenerator>(
      [k](const CodedTrial&, const Character& c) { return MeasureValue(c.char_num * k); }, OutFields(column));
}


}  // namespace

TEST(CharValues, WritesTheTableWithFixedColumnsThenGenerators) {
  glyphora::testing::TempDir dir;
  const std::string path = dir.file("characters.csv");
  auto prev = std::make_shared<ValueGenerator>(
      [](const CodedTrial&, const Character& c, TrialExtraValues all, ExtraValues own) {
        // For the first character this looks up number 0, finds no row and gets null, which
        // becomes an empty cell. For the second it finds the first row's double, 1 * 2 = 2.
        const Record* before = all.rows.find(c.char_num - 1);
        // Sees earlier generators' values, in its own row too.
        return MeasureValue(std::vector<Value>{before ? before->get("double") : Value(), own.row.get("double")});
      },
      OutFields({"prev_double", "own_double"}));
  auto text = std::make_shared<ValueGenerator>(
      [](const CodedTrial&, const Character&) { return MeasureValue("a,\"b\""); }, OutFields("label"));
  // Appending to a missing file writes the header first.
  generate_char_level_custom_values({trial_with(0, ""), trial_with(2, "xy", 4)}, {char_num_times(2, "double"), prev, text},
                                    nullptr, nullptr, path, true);
  EXPECT_EQ(dir.read("characters.csv"),
            glyphora::testing::written("trial_id,sub_trial_num,target_id,target,char_num,char,double,prev_double,own_double,label\n"
                                       "4,1,7,ab c,1,x,2,,2,\"a,\"\"b\"\"\"\n"
                                       "4,1,7,ab c,2,y,4,2,4,\"a,\"\"b\"\"\"\n"));
  // Appending to the existing file adds the row without a second header. prev_double is empty
  // again, because a generator sees the rows of its own trial only, not those of trial 4.
  generate_char_level_custom_values({trial_with(1, "", 5)}, {char_num_times(2, "double"), prev, text}, nullptr,
                                    nullptr, path, true);
  EXPECT_EQ(dir.read("characters.csv").substr(dir.read("characters.csv").rfind("5,1,")), glyphora::testing::written("5,1,7,ab c,1,,2,,2,\"a,\"\"b\"\"\"\n"));
}

TEST(CharValues, ResponseLettersAndExtendingCharacters) {
  auto t = trial_with(3, "ab");
  // Character 2 continues character 1 and takes its letter, so three characters need just two
  // letters: a, a, b.
  t->characters[1]->extends = 1;
  CharRows rows = apply_value_generators_to_trial(*t, {char_num_times(1, "n")}, nullptr);
  EXPECT_EQ(rows.find(1)->get("char"), Value("a"));
  EXPECT_EQ(rows.find(2)->get("char"), Value("a"));
  EXPECT_EQ(rows.find(3)->get("char"), Value("b"));
  // Four letters can't be matched to three characters, so the letters are left blank for the whole
  // trial instead of being assigned in part.
  auto wrong = trial_with(3, "abcd");
  rows = apply_value_generators_to_trial(*wrong, {char_num_times(1, "n")}, nullptr);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(rows.find(i)->get("char"), Value(""));
}

TEST(CharValues, FiltersOfTrialsAndCharacters) {
  auto t = trial_with(3, "");
  auto prev_n = std::make_shared<ValueGenerator>(
      [](const CodedTrial&, const Character& c, TrialExtraValues all) {
        const Record* r = all.rows.find(c.char_num - 1);
        return MeasureValue(r ? r->get("n") : Value());
      },
      OutFields("prev_n"));
  // The character filter takes the character first and the trial second, the reverse of a
  // generator function. A dropped character gets no row at all, so later generators can't look it
  // up either.
  CharRows rows = apply_value_generators_to_trial(
      *t, {char_num_times(1, "n"), prev_n}, [](const Character& c, const CodedTrial&) { return c.char_num != 2; });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.items()[1].first, 3);
  EXPECT_TRUE(rows.find(3)->get("prev_n").is_empty());  // character 2 was dropped
  glyphora::testing::TempDir dir;
  generate_char_level_custom_values({t, trial_with(1, "", 2)}, {char_num_times(1, "n")},
                                    [](const CodedTrial& tr) { return tr.trial_id == 2; }, nullptr,
                                    dir.file("c.csv"));
  EXPECT_EQ(dir.read("c.csv"), glyphora::testing::written("trial_id,sub_trial_num,target_id,target,char_num,char,n\n2,1,7,ab c,1,,1\n"));
}

TEST(CharValues, TrialLevelGenerators) {
  auto t = trial_with(3, "");
  // By default the one value returned goes to each kept character. It counts the trial's own
  // characters, so it is 3 although the filter below drops one.
  auto same = std::make_shared<TrialLevelValueGenerator>(
      [](const CodedTrial& tr) { return MeasureValue(static_cast<int>(tr.characters.size())); }, OutFields("count"));
  auto per_char = std::make_shared<TrialLevelValueGenerator>(
      [](const CodedTrial& tr, TrialRowsCopy rows) {
        // One value per character of the trial, kept or not.
        std::vector<MeasureValue> out;
        // Character 1 is filtered out and has no row, so a 0 holds its place in the list; without
        // it the values would no longer line up with the characters. Character 3 gets 3 * 10 + 3 =
        // 33.
        for (const auto& c : tr.characters) {
          const Record* row = rows.rows.find(c->char_num);
          out.emplace_back(row ? row->get("count").as_int() * 10 + c->char_num : 0LL);
        }
        return out;
      },
      OutFields("code"), false);
  CharRows rows = apply_value_generators_to_trial(*t, {same, per_char},
                                                   [](const Character& c, const CodedTrial&) { return c.char_num > 1; });
  EXPECT_EQ(rows.find(2)->get("count"), Value(3));
  EXPECT_EQ(rows.find(3)->get("code"), Value(33));
  // One value for three characters is refused, not repeated, because false as the last argument
  // asks for a list with one entry per character.
  auto short_list = std::make_shared<TrialLevelValueGenerator>(
      [](const CodedTrial&) { return std::vector<MeasureValue>{MeasureValue(1)}; }, OutFields("x"), false);
  EXPECT_THROW(apply_value_generators_to_trial(*t, {short_list}, nullptr), glyphora::InvalidValue);
}

TEST(CharValues, RefusedGeneratorsAndValues) {
  // There are no trials in these two calls, so the generator list must be checked before any trial
  // is looked at.
  EXPECT_EQ(failure([] { generate_char_level_custom_values({}, {}); }), "No value generators were provided");
  EXPECT_EQ(failure([] { generate_char_level_custom_values({}, {nullptr}); }),
            "Invalid value generator (None): expecting a value-genrator object");
  EXPECT_EQ(failure([] { ValueGenerator([](const CodedTrial&, const Character&) { return MeasureValue(1); },
                                        OutFields(std::vector<std::string>{})); }),
            "No output fields were provided for the value generator");
  EXPECT_EQ(failure([] { OutFields bad(42); }),
            "Invalid \"out_fields\" argument - expecting either a field name or a list of field names");
  // The optional name appears in the error text, which also lists the expected fields and the
  // values that were returned.
  auto three = std::make_shared<ValueGenerator>(
      [](const CodedTrial&, const Character&) { return MeasureValue(std::vector<Value>{1, 2.5, "x"}); },
      OutFields({"a", "b"}), "three_values");
  EXPECT_EQ(failure([&] { apply_value_generators_to_trial(*trial_with(1, ""), {three}, nullptr); }),
            "the generator three_values was expected to return 2 values (a, b) but it returned 3 values ([1, 2.5, 'x'])");
  // A single value isn't spread over two fields; the number of values has to match the number of
  // fields.
  auto one_for_two = std::make_shared<ValueGenerator>(
      [](const CodedTrial&, const Character&) { return MeasureValue(1); }, OutFields({"a", "b"}));
  EXPECT_THROW(apply_value_generators_to_trial(*trial_with(1, ""), {one_for_two}, nullptr), glyphora::InvalidValue);
}

TEST(CharValues, SaveAsCharAttrStoresOnTheCharacter) {
  auto t = trial_with(1, "");
  auto gen = char_num_times(5, "five");
  // With this flag the value is also stored in the character's attributes, under the name of the
  // output field.
  gen->save_as_char_attr = true;
  apply_value_generators_to_trial(*t, {gen}, nullptr);
  EXPECT_EQ(t->characters[0]->attributes.at("five"), Value(5));
  // The character already has a t0 of its own, so an attribute of that name is refused.
  auto bad = char_num_times(1, "t0");
  bad->save_as_char_attr = true;
  EXPECT_EQ(failure([&] { apply_value_generators_to_trial(*t, {bad}, nullptr); }),
            "Can't set attribute 't0' of character");
}

TEST(CharValues, AFailedRunLeavesTheFileUntouched) {
  glyphora::testing::TempDir dir;
  dir.write("c.csv", "old\n");
  auto failing = std::make_shared<ValueGenerator>(
      [](const CodedTrial& t, const Character&) -> MeasureValue {
        // The first trial succeeds and the second throws. In append mode the finished row of trial
        // 1 must not reach the file, so nothing may be added to it before the last trial has been
        // computed.
        if (t.trial_id == 2) throw glyphora::Error("boom");
        return MeasureValue(1);
      },
      OutFields("v"));
  EXPECT_THROW(generate_char_level_custom_values({trial_with(1, "", 1), trial_with(1, "", 2)}, {failing}, nullptr,
                                                 nullptr, dir.file("c.csv"), true),
               glyphora::Error);
  EXPECT_EQ(dir.read("c.csv"), "old\n");
}
