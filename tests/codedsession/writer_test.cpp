/*
 * Checks the way from a raw trial to a coded folder. Samples are split into strokes and
 * characters, built into a coded trial, and written as one trajectory file plus rows in the index,
 * strokes and characters tables. The cases compare exact bytes, follow the numbering of strokes
 * and characters, and look at what a repeated, failed or refused save leaves behind. The last
 * group skips the files and assembles characters straight from numbered strokes, separating faults
 * that throw from those that are only reported.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "codedsession/coded_fixtures.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/writer.hpp"
#include "coding/saving.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession::detail;

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using namespace glyphora::codedsession;
using glyphora::Value;
using glyphora::testing::TempDir;

TEST(SaveTrial, WritesEveryFileByteForByte) {
  TempDir dir;
  glyphora::testing::save_default(glyphora::testing::two_char_trial(), dir.str());
  EXPECT_EQ(dir.read("trials.csv"),
            glyphora::testing::written("trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,has_corrections,traj_file_name,"
            "time_in_day,date,sound_file_length\n"
            "7,3,1,ab,ab,1.500,OK,0,trajectory_trial_7_target_3.csv,14:05:09,2024-03-07,0\n"));
  // Movement in the air has char_num 0 and pen_down 0 here, yet it counts in the stroke numbers,
  // so the two letters are strokes 2 and 4.
  EXPECT_EQ(dir.read("trajectory_trial_7_target_3.csv"),
            glyphora::testing::written("char_num,stroke,pen_down,x,y,pressure,time\n"
            "0,1,0,0.0,0.0,0,0.000\n"
            "1,2,1,0.0,0.0,50.0,0.100\n"
            "1,2,1,10.0,20.0,50.0,0.200\n"
            "0,3,0,10.0,20.0,0,0.300\n"
            "2,4,1,100.0,0.0,60.0,0.400\n"
            "2,4,1,104.0,10.0,60.0,0.500\n"
            "0,5,0,104.0,10.0,0,0.600\n"));
  EXPECT_EQ(dir.read("strokes.csv"),
            glyphora::testing::written("trial_id,sub_trial_num,char_num,stroke,on_paper\n7,1,0,1,0\n7,1,1,2,1\n7,1,0,3,0\n7,1,2,4,1\n7,1,0,5,0\n"));
  // For the first letter, ink from x 0 to 10 gives the centre 5.0 and the width 10.0, and ink from
  // 0.1 to 0.2 gives t0 and duration. The norm columns equal division by 52, half the trial width
  // of 104: 5 / 52 = 0.096. The cdistance of 97 runs between the centres, 102 - 5.
  EXPECT_EQ(dir.read("characters.csv"),
            glyphora::testing::written("trial_id,sub_trial_num,target_id,target,char_num,char,x,width,y,height,trial_width,x_norm,width_norm,"
            "response,t0,duration,pre_char_delay,post_char_delay,pre_char_distance,post_char_distance,"
            "pre_char_cdistance,post_char_cdistance,extends\n"
            "7,1,3,ab,1,a,5.0,10.0,10.0,20.0,104.0,0.09615384615384616,0.19230769230769232,ab,0.1,0.1,0.1,0.0,,87.0,,"
            "97.0,\n"
            "7,1,3,ab,2,b,102.0,4.0,5.0,10.0,104.0,1.9615384615384615,0.07692307692307693,ab,0.4,0.1,0.0,0.0,87.0,,"
            "97.0,,\n"));
}

TEST(SaveTrial, NumbersSpacesBetweenCharactersZero) {
  // A: in-air, ink, in-air, ink, in-air. B: ink, in-air.
  auto trial = glyphora::testing::raw_trial(1, "1", "xy",
                                            {{0, 0, 0, 0}, {0, 0, 9, 1}, {10, 0, 9, 2}, {10, 0, 0, 3}, {2, 0, 9, 4},
                                             {8, 0, 9, 5}, {8, 0, 0, 6}, {90, 0, 9, 7}, {99, 0, 9, 8}, {99, 0, 0, 9}});
  auto chars = create_default_characters(trial.samples, 0.33);
  ASSERT_EQ(chars.characters.size(), 2u);
  const auto before = chars;
  const auto coded = build_coded_trial(trial, "xy", "OK", chars, 1);
  std::vector<int> nums, stroke_nums;
  for (const auto& s : coded->strokes) {
    nums.push_back(s->char_num);
    stroke_nums.push_back(s->stroke_num);
  }
  // The air movement between the two ink strokes of the first character takes that character's
  // number 1. Movement before, between and after the characters takes 0.
  EXPECT_EQ(nums, (std::vector<int>{0, 1, 1, 1, 0, 2, 0}));
  EXPECT_EQ(stroke_nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(coded->characters.size(), 2u);
  EXPECT_EQ(coded->characters[0]->character, "x");
  EXPECT_EQ(coded->characters[1]->character, "y");
  // Building the coded value writes nothing into the editing model.
  EXPECT_EQ(chars, before);
}

TEST(SaveTrial, EmptyTrialHasNoCharacterRows) {
  TempDir dir;
  // Neither point has pressure, so the trial is a single stroke in the air and gives no character.
  auto trial = glyphora::testing::raw_trial(4, "2", "a", {{0, 0, 0, 0}, {1, 1, 0, 0.1}});
  auto chars = create_default_characters(trial.samples, 0.33);
  auto out = CodedFolder::open_for_writing(dir.str());
  save_trial(trial, "", "empty", chars, 1, out);
  EXPECT_EQ(dir.read("strokes.csv"), glyphora::testing::written("trial_id,sub_trial_num,char_num,stroke,on_paper\n4,1,0,1,0\n"));
  EXPECT_EQ(dir.read("characters.csv").find('\n'), dir.read("characters.csv").size() - 1) << "header only";
  EXPECT_NE(dir.read("trials.csv").find("4,2,1,a,,1.500,empty,0,"), std::string::npos);
}

TEST(SaveTrial, HasCorrectionsWhenACharacterExtendsAnother) {
  TempDir dir;
  auto trial = glyphora::testing::two_char_trial();
  auto chars = create_default_characters(trial.samples, 0.33);
  // The value is the number of the extended character, counted from 1, not an index from 0.
  chars.characters[1].extends = 1;
  auto out = CodedFolder::open_for_writing(dir.str());
  save_trial(trial, "a", "OK", chars, 2, out);
  const std::string index = dir.read("trials.csv");
  // Sub-trial 2 adds _2 to the file name, which sub-trial 1 leaves out. The 1 after OK is
  // has_corrections.
  EXPECT_NE(index.find("7,3,2,ab,a,1.500,OK,1,trajectory_trial_7_2_target_3.csv,"), std::string::npos) << index;
  // The extending character repeats its base's letter and names it.
  const std::string table = dir.read("characters.csv");
  EXPECT_NE(table.find("\n7,2,3,ab,2,a,"), std::string::npos) << table;
  EXPECT_TRUE(table.ends_with(glyphora::testing::written(",1\n"))) << table;
}

TEST(SaveTrial, ExtendsFollowsTheCharacterNotItsPositionInTheList) {
  // The middle character holds only in-air movement and gives no coded
  // character: the third still extends the first.
  auto trial = glyphora::testing::raw_trial(1, "1", "aa",
                                            {{0, 0, 9, 0}, {5, 0, 9, 1}, {6, 0, 0, 2}, {10, 0, 9, 3}, {15, 0, 9, 4}});
  Segmentation chars;
  chars.samples = trial.samples;
  // The ranges leave out their end: samples 0 and 1 are ink, 2 is air, 3 and 4 are ink. The
  // characters below each hold one stroke, given by the same kind of range.
  chars.strokes = {{0, 2, true}, {2, 3, false}, {3, 5, true}};
  chars.characters = {{0, 1, std::nullopt}, {1, 2, std::nullopt}, {2, 3, 1}};
  glyphora::diag::Capture out;  // the numbers 1, 3 are reported as not consecutive
  const auto coded = build_coded_trial(trial, "a", "OK", chars, 1);
  ASSERT_EQ(coded->characters.size(), 2u);
  EXPECT_EQ(coded->characters[0]->extends, std::nullopt);
  // The dropped character leaves a gap: the third keeps its number 3 although it is now element 1.
  EXPECT_EQ(coded->characters[1]->char_num, 3);
  EXPECT_EQ(coded->characters[1]->extends, 1);
}

TEST(SaveTrial, SavingAPairAgainKeepsOneRowAtTheEndAndOneFile) {
  TempDir dir;
  glyphora::testing::save_default(glyphora::testing::two_char_trial(7), dir.str());
  glyphora::testing::save_default(glyphora::testing::two_char_trial(8, "4"), dir.str());
  // Saving the same trial and sub-trial again takes the old rows out and appends the new ones, so
  // trial 7 moves behind trial 8.
  glyphora::testing::save_default(glyphora::testing::two_char_trial(7), dir.str(), 1, "WrongNumber", "x");
  EXPECT_EQ(load_coded_trials_nums(dir.str()), (std::vector<long long>{8, 7}));
  std::string trial_column;
  for (const auto& [key, strokes] : load_strokes_file(dir.str())) trial_column += std::to_string(key.first);
  const std::string strokes = dir.read("strokes.csv");
  EXPECT_EQ(strokes.substr(strokes.find('\n') + 1, 2), "8,");  // trial 8's rows now come first
  // One header and five strokes for each of two trials; rows left over from the first save of
  // trial 7 would make it 16.
  EXPECT_EQ(std::count(strokes.begin(), strokes.end(), '\n'), 11);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.str())) files += e.path().filename().string().rfind("trajectory_", 0) == 0;
  EXPECT_EQ(files, 2u);
}

TEST(SaveTrial, AFailedLastWriteIsUndoneAndTheNextSaveCompletes) {
  TempDir dir;
  glyphora::testing::save_default(glyphora::testing::two_char_trial(8, "4"), dir.str());
  const std::string characters_before = dir.read("characters.csv");
  // The characters table cannot be replaced: the save fails at its last write.
  std::filesystem::remove(dir.file("characters.csv"));
  std::filesystem::create_directory(dir.file("characters.csv"));
  EXPECT_THROW(glyphora::testing::save_default(glyphora::testing::two_char_trial(7), dir.str()), glyphora::Error);
  // The half-saved trial is taken out again; the earlier one stays whole.
  EXPECT_EQ(load_coded_trials_nums(dir.str()), (std::vector<long long>{8}));
  EXPECT_EQ(load_strokes_file(dir.str()).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("trajectory_trial_7_target_3.csv")));
  // Removes the empty directory, which would make the next save fail as well.
  std::filesystem::remove(dir.file("characters.csv"));
  dir.write("characters.csv", characters_before);
  glyphora::testing::save_default(glyphora::testing::two_char_trial(7), dir.str());
  // The reference folder gets the same trials in the same order, because row order follows save
  // order.
  TempDir clean;
  glyphora::testing::save_default(glyphora::testing::two_char_trial(8, "4"), clean.str());
  glyphora::testing::save_default(glyphora::testing::two_char_trial(7), clean.str());
  for (const char* f : {"trials.csv", "strokes.csv", "characters.csv", "trajectory_trial_7_target_3.csv"})
    EXPECT_EQ(dir.read(f), clean.read(f)) << f;
}

TEST(SaveTrial, RefusesATargetIdThatWouldLeaveTheFolder) {
  TempDir dir;
  // The target id goes into the trajectory file name, where these parts would lead to a path
  // outside the folder.
  auto trial = glyphora::testing::two_char_trial(7, "../../x");
  EXPECT_THROW(glyphora::testing::save_default(trial, dir.str()), glyphora::InvalidValue);
  EXPECT_FALSE(std::filesystem::exists(dir.file("trials.csv")));
}

namespace {

// Builds strokes from character numbers alone: 0 means movement in the air, and stroke numbers
// count from 1. Each stroke gets one point whose time is its position, so times rise along the
// list.
std::vector<StrokePtr> strokes_numbered(const std::vector<int>& char_nums) {
  std::vector<StrokePtr> out;
  for (std::size_t i = 0; i < char_nums.size(); ++i) {
    auto s = std::make_shared<Stroke>(char_nums[i], static_cast<int>(i) + 1, char_nums[i] != 0);
    s->trajectory = glyphora::testing::kept_points({{0, 0, 9, static_cast<double>(i)}});
    out.push_back(s);
  }
  return out;
}

}  // namespace

TEST(CreateCharacters, NonConsecutiveStrokesFail) {
  try {
    // Strokes 1, 2 and 6 carry number 1, with stroke 4 of character 2 in between. It is the other
    // character that makes this fail; a 0 alone does not, as {1, 0, 1} shows in the next case.
    create_characters(strokes_numbered({1, 1, 0, 2, 0, 1}), 12, Value("5"));
    FAIL();
  } catch (const glyphora::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid format for trial #12: non-consecutive strokes belong to the same character (char=1, "
              "strokes=[1, 2, 6])");
  }
}

TEST(CreateCharacters, SpacesBecomeNeighboursPreAndPostSpace) {
  const auto strokes = strokes_numbered({0, 1, 0, 2, 0});
  glyphora::diag::Capture out;
  const auto chars = create_characters(strokes, 1, Value("1"));
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0]->pre_char_space, strokes[0]);
  // One stroke serves as the space after the first character and before the second. The comparison
  // is by pointer, so a copy would not pass.
  EXPECT_EQ(chars[0]->post_char_space, strokes[2]);
  EXPECT_EQ(chars[1]->pre_char_space, strokes[2]);
  EXPECT_EQ(chars[1]->post_char_space, strokes[4]);
  EXPECT_EQ(out.text(), "");
  // A space stroke between two strokes of one character does not split it.
  EXPECT_EQ(create_characters(strokes_numbered({1, 0, 1}), 1, Value("1")).size(), 1u);
}

TEST(CreateCharacters, ConsoleLinesNeverStopTheAssembly) {
  glyphora::diag::Capture out;
  // Numbers that start at 2 are reported, but both characters are still returned, unlike split
  // strokes, which throw.
  const auto chars = create_characters(strokes_numbered({2, 0, 3}), 9, Value("4"));
  EXPECT_EQ(chars.size(), 2u);
  EXPECT_TRUE(chars[0]->post_char_space && chars[1]->pre_char_space);
  EXPECT_EQ(out.text(), "ERROR: Character numbers for trial #9 target 4 are not consecutive or do not start from 1: [2, 3]\n");
  out.clear();
  // Two spaces in a row (a deleted stroke beside a pen lift): each
  // character takes the space next to it, and that is no fault.
  const auto spaced = create_characters(strokes_numbered({1, 0, 0, 2}), 9, Value("4"));
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(spaced.size(), 2u);
  EXPECT_TRUE(spaced[0]->post_char_space && spaced[1]->pre_char_space);
}

TEST(CreateCharacters, ResponseLettersWithAndWithoutTheCountCheck) {
  glyphora::diag::Capture out;
  // Three characters against two letters: with the check on, the mismatch is reported and no
  // character gets a letter, not even the first two.
  auto checked = create_characters(strokes_numbered({1, 2, 3}), 5, Value(7LL), true, "ab");
  EXPECT_EQ(out.text(), "ERROR in trial 5 (target 7): 3 characters were encoded but the response has 2\n");
  for (const auto& c : checked) EXPECT_FALSE(c->character.has_value());
  // With the check off, letters are handed out in order until they run out, so the third character
  // has none.
  auto unchecked = create_characters(strokes_numbered({1, 2, 3}), 5, Value(7LL), false, "ab");
  EXPECT_EQ(unchecked[0]->character, "a");
  EXPECT_EQ(unchecked[1]->character, "b");
  EXPECT_FALSE(unchecked[2]->character.has_value());
  // Each of these letters takes two bytes in UTF-8, so the check has to count letters: a byte
  // count would give 4 for two characters.
  auto hebrew = create_characters(strokes_numbered({1, 2}), 5, Value(7LL), true, "\xD7\xA9\xD7\x9C");
  EXPECT_EQ(hebrew[0]->character, "\xD7\xA9");
  EXPECT_EQ(hebrew[1]->character, "\xD7\x9C");
}
