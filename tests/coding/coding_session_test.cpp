// The coding rules below any window: the response rules, the resume
// decision, a trial's parts with undo and redo, the walk over trials and the
// session that joins them.

#include "coding/coding_session.hpp"

#include <gtest/gtest.h>

#include "codedsession/reader.hpp"
#include "codedsession/coded_fixtures.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using glyphora::testing::TempDir;

namespace {

// Three characters of ink, far apart: x 0..10, 100..110, 200..210.
glyphora::rawsession::RawTrial three_char_trial(long long id = 7) {
  std::vector<glyphora::trajectory::TrajectoryPoint> pts;
  double t = 0;
  for (int c = 0; c < 3; ++c) {
    const double x = 100.0 * c;
    pts.push_back({x, 0, 0, t += 0.1});
    pts.push_back({x, 0, 50, t += 0.1});
    pts.push_back({x + 10, 20, 50, t += 0.1});
    pts.push_back({x + 10, 20, 0, t += 0.1});
  }
  return glyphora::testing::raw_trial(id, "3", "abc", std::move(pts));
}

std::vector<std::pair<long long, long long>> index_of(const std::string& dir) {
  std::vector<std::pair<long long, long long>> out;
  for (const auto& r : glyphora::codedsession::detail::load_trials_index(dir))
    out.emplace_back(r.get("trial_id").as_int(), r.get("sub_trial_num").as_int());
  return out;
}

}  // namespace

TEST(CodingRules, Response) {
  using M = ResponseMandatory;
  struct Case {
    bool as_error;
    const char* response;
    int n;
    M mode;
    bool asks;
  };
  const Case cases[] = {
      {false, "", 3, M::Optional, false},        {false, "", 3, M::Mandatory, true},
      {false, "abc", 3, M::Mandatory, false},    {false, "ab", 3, M::Mandatory, true},
      {false, "αβγ", 3, M::MandatoryForAll, false},  // letters, not bytes
      {true, "", 3, M::Mandatory, false},        {true, "", 3, M::MandatoryForAll, true},
      {true, "ab", 3, M::Optional, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(acceptance_asks(c.as_error, c.response, c.n, c.mode), c.asks)
        << c.as_error << " '" << c.response << "' " << static_cast<int>(c.mode);
  EXPECT_TRUE(response_ok("", 2, M::Optional));
  EXPECT_FALSE(response_ok("", 2, M::Mandatory));
  EXPECT_FALSE(response_ok("abc", 2, M::Optional));
  EXPECT_FALSE(answer_accepts(false, ""));
  EXPECT_TRUE(answer_accepts(true, ""));
  EXPECT_EQ(response_default_text("", "cat", 3), "cat");
  EXPECT_EQ(response_default_text("", "cat", 2), "");
  EXPECT_EQ(response_default_text("ca", "cat", 3), "");
}

TEST(CodingRules, ResumeDecision) {
  using S = ResumeSituation;
  struct Case {
    std::vector<long long> raw, coded;
    S situation;
    long long last;
    bool skipped;
  };
  const Case cases[] = {
      {{1, 2, 3}, {}, S::fresh, 0, false},
      {{1, 2, 3}, {3, 1, 2, 2}, S::all_coded, 3, false},
      {{1, 2, 3}, {1, 3}, S::skipped_some, 3, false},
      {{1, 2, 3}, {1, 4}, S::more_than_raw, 4, false},
      {{1, 2, 3}, {1, 2}, S::partly_coded, 2, false},
      {{1, 2, 3, 4}, {1, 3}, S::partly_coded, 3, true},
  };
  for (const auto& c : cases) {
    const ResumeDecision d = decide_resume(c.raw, c.coded);
    EXPECT_EQ(d.situation, c.situation) << c.coded.size();
    EXPECT_EQ(d.last_coded, c.last);
    EXPECT_EQ(d.some_skipped, c.skipped);
  }
}

// A trial split in two is saved as sub-trials 1 and 2; skipping the first
// part saves the second as sub-trial 2 only; a reset removes them all.
TEST(TrialCoding, PartsAreSavedUnderTheirSubTrialNumbers) {
  TempDir dir;
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir.str());
  const CodingSettings settings;
  auto trial = three_char_trial();
  TrialCoding coding(trial, settings);
  coding.edit(split_trial_command(0));
  ASSERT_EQ(coding.part().characters.size(), 1u);
  coding.accept("a", "OK", out);
  EXPECT_TRUE(coding.coded());
  ASSERT_TRUE(coding.has_part());
  EXPECT_EQ(coding.sub_trial_num(), 2);
  EXPECT_EQ(coding.part().characters.size(), 2u);
  coding.accept("", "TooConnected", out);
  EXPECT_FALSE(coding.has_part());
  EXPECT_EQ(index_of(dir.str()), (std::vector<std::pair<long long, long long>>{{7, 1}, {7, 2}}));

  TrialCoding again(trial, settings);
  again.edit(split_trial_command(0));
  again.skip();
  again.accept("", "OK", out);  // sub-trial 2 replaces only the earlier sub-trial 2
  EXPECT_EQ(index_of(dir.str()), (std::vector<std::pair<long long, long long>>{{7, 1}, {7, 2}}));
  TrialCoding third(trial, settings);
  third.accept("abc", "OK", out);  // sub-trial 1 removes every earlier part first
  EXPECT_EQ(index_of(dir.str()), (std::vector<std::pair<long long, long long>>{{7, 1}}));
  TrialCoding fourth(trial, settings);
  fourth.set_coded(true);
  fourth.reset(out);
  EXPECT_TRUE(index_of(dir.str()).empty());
  EXPECT_FALSE(fourth.coded());
}

TEST(TrialCoding, APartWithoutInkIsSavedEmptyAtOnce) {
  TempDir dir;
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir.str());
  const CodingSettings settings;
  auto trial = glyphora::testing::raw_trial(4, "2", "a", {{0, 0, 0, 0}, {1, 1, 3, 0.1}});
  TrialCoding coding(trial, settings);
  EXPECT_TRUE(coding.save_if_without_ink(out));
  EXPECT_FALSE(coding.has_part());
  EXPECT_EQ(glyphora::codedsession::detail::load_trials_index(dir.str())[0].get("rc").to_string(), "empty");
  auto inked = three_char_trial();
  TrialCoding with_ink(inked, settings);
  EXPECT_FALSE(with_ink.save_if_without_ink(out));
}

// Undo and redo walk the edits, the parts a split left waiting with them;
// an edit that changes nothing is not one; a save starts a new history.
TEST(TrialCoding, UndoAndRedo) {
  TempDir dir;
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir.str());
  const CodingSettings settings;
  auto trial = three_char_trial();
  TrialCoding coding(trial, settings);
  const Segmentation proposal = coding.part();
  EXPECT_FALSE(coding.can_undo());
  coding.edit(extending_command({0}, false));  // nothing extends: no change
  EXPECT_FALSE(coding.can_undo());
  coding.edit(merge_characters_command(0));
  coding.edit(split_trial_command(0));
  EXPECT_EQ(coding.part().characters.size(), 1u);
  coding.undo();
  EXPECT_EQ(coding.part().characters.size(), 2u);
  coding.undo();
  EXPECT_EQ(coding.part(), proposal);
  EXPECT_FALSE(coding.can_undo());
  coding.undo();  // past the proposal: nothing
  EXPECT_EQ(coding.part(), proposal);
  coding.redo();
  coding.redo();
  EXPECT_FALSE(coding.can_redo());
  coding.accept("ab", "OK", out);
  // The waiting part came back with the redo and is shown now, with no history.
  ASSERT_TRUE(coding.has_part());
  EXPECT_EQ(coding.part().characters.size(), 1u);
  EXPECT_FALSE(coding.can_undo());
  EXPECT_FALSE(coding.can_redo());
}

// The response typed stays through character splits and merges and goes
// with any other change.
TEST(TrialCoding, TheResponseStaysOnlyThroughCharacterSplitsAndMerges) {
  const CodingSettings settings;
  auto trial = three_char_trial();
  TrialCoding coding(trial, settings);
  coding.set_response("abc");
  coding.edit(merge_characters_command(0));
  EXPECT_EQ(coding.response(), "abc");
  coding.edit(split_character_command(0, coding.part().ink_strokes(0)[1]));
  EXPECT_EQ(coding.response(), "abc");
  for (const auto& edit : {mirror_command(true), extending_command({0, 1}, true)}) {
    coding.set_response("abc");
    coding.edit(edit);
    EXPECT_EQ(coding.response(), "") << edit.name;
  }
  coding.set_response("abc");
  coding.undo();
  EXPECT_EQ(coding.response(), "");
}

TEST(TrialWalk, ForwardsBackwardsAndJumps) {
  std::vector<glyphora::rawsession::RawTrialPtr> trials;
  for (long long id = 1; id <= 4; ++id)
    trials.push_back(std::make_shared<glyphora::rawsession::RawTrial>(three_char_trial(id)));
  TrialWalk walk(trials, {false, true, false, false});
  EXPECT_EQ(walk.step(), 0u);
  walk.backwards();  // at the first trial: the walk goes on as it went
  EXPECT_EQ(walk.step(), 2u);  // past the coded trial
  walk.backwards();
  EXPECT_EQ(walk.step(), 0u);  // back past the coded trial too
  walk.jump_to(1);
  EXPECT_EQ(walk.step(), 1u);  // a chosen trial is shown even when coded
  EXPECT_EQ(walk.step(), 1u);  // and again until the coder moves on
  walk.forwards();
  EXPECT_EQ(walk.step(), 2u);
  walk.forwards();
  EXPECT_EQ(walk.step(), 3u);
  walk.forwards();
  EXPECT_EQ(walk.step(), std::nullopt);
  EXPECT_EQ(walk.coded_count(), 1u);
  EXPECT_THROW(walk.jump_to(4), glyphora::PreconditionFailed);
}

// The session saves what holds no ink on the way and shows only parts to
// code: a trial without ink is never at hand, the parts of a split come one
// after the other, and a coded trial is passed over.
TEST(CodingSession, ShowsOnlyPartsToCodeAndSavesTheRestOnTheWay) {
  TempDir dir;
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir.str());
  std::vector<glyphora::rawsession::RawTrialPtr> trials;
  trials.push_back(std::make_shared<glyphora::rawsession::RawTrial>(
      glyphora::testing::raw_trial(1, "1", "a", {{0, 0, 0, 0.1}, {5, 5, 0, 0.2}})));  // in the air only
  for (long long id = 2; id <= 4; ++id)
    trials.push_back(std::make_shared<glyphora::rawsession::RawTrial>(three_char_trial(id)));
  CodingSettings settings;
  CodingSession session(trials, out, settings, {trials[2]->trial_id});
  std::vector<std::size_t> begun;
  session.on_trial = [&](std::size_t i) { begun.push_back(i); };

  ASSERT_TRUE(session.next_trial());
  EXPECT_EQ(session.trial_index(), 1u);  // trial 1 saved as empty on the way
  EXPECT_EQ(session.saved_without_ink(), 1u);
  session.coding().edit(split_trial_command(0));
  EXPECT_TRUE(session.accept("a", "OK"));  // the second part comes next
  EXPECT_EQ(session.coding().sub_trial_num(), 2);
  EXPECT_FALSE(session.skip());
  session.forwards();
  ASSERT_TRUE(session.next_trial());
  EXPECT_EQ(session.trial_index(), 3u);  // past the coded trial 3
  session.backwards();  // every trial before it is coded: the walk goes on forwards
  ASSERT_TRUE(session.next_trial());
  EXPECT_EQ(session.trial_index(), 3u);
  session.jump_to(1);  // a chosen trial is shown though coded
  ASSERT_TRUE(session.next_trial());
  EXPECT_EQ(session.trial_index(), 1u);
  session.forwards();
  ASSERT_TRUE(session.next_trial());
  EXPECT_EQ(session.trial_index(), 3u);
  EXPECT_FALSE(session.accept("", "OK"));
  session.forwards();
  EXPECT_FALSE(session.next_trial());
  EXPECT_EQ(begun, (std::vector<std::size_t>{0, 1, 3, 3, 1, 3}));
  EXPECT_EQ(index_of(dir.str()), (std::vector<std::pair<long long, long long>>{{1, 1}, {2, 1}, {4, 1}}));
}

// The letters proposal's certainty goes with the part while it is the
// proposal as made: an edit takes it away, undoing the edit brings it back.
TEST(CodingSession, TheProposalsCertaintyLastsWhileThePartIsUnedited) {
  auto trial = three_char_trial();
  CodingSettings settings;
  settings.proposal = Proposal::letters;
  TrialCoding coding(trial, settings);
  EXPECT_EQ(coding.certainty().size(), coding.part().characters.size());
  coding.edit(merge_characters_command(0));
  EXPECT_TRUE(coding.certainty().empty());
  coding.undo();
  EXPECT_FALSE(coding.certainty().empty());
  settings.proposal = Proposal::standard;
  coding.restart();
  EXPECT_TRUE(coding.certainty().empty());
}
