/*
 * Checks the edits on a trial's segmentation by comparing a compact outline of the result with the
 * expected text. A Segmentation holds samples, strokes as half-open ranges of samples and
 * characters as half-open ranges of strokes. An edit therefore moves range ends and must then
 * renumber the extends links, which name characters by 1-based number while the calls take 0-based
 * indexes. Most edits work in place, so the refusal tests keep a copy and compare it afterwards.
 * The stroke merge tests use a CodedTrial instead, whose characters and stroke list are built from
 * the same shared stroke pointers.
 */
#include <gtest/gtest.h>

#include "codedsession/coded_fixtures.hpp"

#include <functional>

#include "support/failure.hpp"

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "codedsession/coded_trial.hpp"
#include "coding/segmentation.hpp"
#include "model_builders.hpp"

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using glyphora::testing::outline;
using glyphora::testing::points_xz;

using glyphora::testing::failure;

namespace {

// Three characters, far apart, each with its own ink:
// 1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6] 3:[i7-8 s9-9]
Segmentation three_chars() {
  // Samples with z 9 become ink and those with z 0 space. In the outline s is space and i is ink,
  // each with its first and last sample, both included. The strokes are numbered 0 to 6 over the
  // whole trial, so character 2 holds strokes 3 and 4.
  return create_default_characters(points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}, {100, 9}, {110, 9}, {110, 0},
                                              {200, 9}, {210, 9}, {210, 0}}),
                                   0.33);
}

// One character with two ink strokes and a space between:
// 1:[s0-0 i1-2 s3-3 i4-5 s6-6]
Segmentation one_char_two_ink() {
  // The second ink runs over x 2..8, inside the 0..10 of the first, so both stay in one character
  // despite the pen lift between them.
  return create_default_characters(
      points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}, {2, 9}, {8, 9}, {8, 0}}), 0.33);
}

// The trial-wide index of stroke i of character c.
std::size_t stroke(const Segmentation& t, std::size_t c, std::size_t i) { return t.characters[c].begin + i; }

}  // namespace

// Cutting after the last character with points would leave the second part without ink, so the cut
// goes before it. With a single character there is no earlier place to cut, and the second part
// comes back empty.
TEST(SplitInto2Trials, MovesTheCutSoTheSecondPartGetsInk) {
  const auto chars = three_chars();
  const auto [a, b] = split_into_2_trials(chars, 2);  // last with points: cut before it
  EXPECT_EQ(outline(a), "1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6]");
  // The second part counts its characters from 1 again, while the outline still shows the sample
  // positions of the whole trial.
  EXPECT_EQ(outline(b), "1:[i7-8 s9-9]");
  EXPECT_EQ(a.samples.size() + b.samples.size(), chars.samples.size());  // each part holds its own samples

  const auto one = create_default_characters(points_xz({{0, 9}, {5, 9}}), 0.33);
  const auto [c, d] = split_into_2_trials(one, 0);
  EXPECT_EQ(c.characters.size(), 1u);
  EXPECT_TRUE(d.characters.empty());
}

// A chosen stroke that is not the last ink ends the first half. Choosing the last ink cuts in
// front of it instead, since a cut after it would leave the second half with space only.
TEST(SplitCharacter, CutsAfterTheChosenStrokeOrBeforeTheLastInk) {
  auto at_first = one_char_two_ink();
  // The link set here does not survive the split: neither half shows an e suffix in the outline.
  at_first.characters[0].extends = 7;
  split_character(at_first, 0, stroke(at_first, 0, 1));
  EXPECT_EQ(outline(at_first), "1:[s0-0 i1-2] 2:[s3-3 i4-5 s6-6]");

  auto chars2 = one_char_two_ink();
  split_character(chars2, 0, stroke(chars2, 0, 3));  // the last ink stroke
  EXPECT_EQ(outline(chars2), "1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6]");

  auto unchanged = one_char_two_ink();
  // The trial has strokes 0 to 4, so 9 is out of range and must be refused before anything is
  // changed.
  EXPECT_THROW(split_character(unchanged, 0, 9), glyphora::PreconditionFailed);
  EXPECT_EQ(unchanged, one_char_two_ink());
}

// Splitting a stroke also starts a new character at the cut. The later character split must then
// work on the shortened character 1 and push the character made by the first split from number 2
// to 3.
TEST(SplitCharacter, AfterAStrokeSplitStillDividesInTimeOrder) {
  auto chars = one_char_two_ink();
  const auto ink = stroke(chars, 0, 3);
  // The sample passed is the last one of the first half: cutting i4-5 at sample 4 gives i4-4 and
  // i5-5.
  split_stroke(chars, ink, chars.strokes[ink].begin);
  EXPECT_EQ(outline(chars), "1:[s0-0 i1-2 s3-3 i4-4] 2:[i5-5 s6-6]");
  split_character(chars, 0, stroke(chars, 0, 1));
  EXPECT_EQ(outline(chars), "1:[s0-0 i1-2] 2:[s3-3 i4-4] 3:[i5-5 s6-6]");
}

TEST(SplitStroke, AtLastPointChangesNothing) {
  const auto chars = one_char_two_ink();
  const auto ink = stroke(chars, 0, 1);
  auto same = chars;
  // end is one past the last sample, so end - 1 names the last one. Nothing would be left for a
  // second half, and the call returns without a change.
  split_stroke(same, ink, chars.strokes[ink].end - 1);
  EXPECT_EQ(outline(same), outline(chars));
  auto split = chars;
  split_stroke(split, ink, chars.strokes[ink].begin);
  EXPECT_EQ(outline(split), "1:[s0-0 i1-1] 2:[i2-2 s3-3 i4-5 s6-6]");
  // A stroke or a point outside the trial is a broken precondition.
  EXPECT_THROW(split_stroke(split, 99, 0), glyphora::PreconditionFailed);
  // After the split above, stroke 1 holds sample 1 only. Sample 6 exists in the trial but lies
  // outside that stroke, which is enough to be refused.
  EXPECT_THROW(split_stroke(split, ink, 6), glyphora::PreconditionFailed);
}

// The merged character keeps the link of the earlier of the two, whichever index was passed. Here
// e5 stays and the link of character 2 to 1 goes; in the second half, index 2 has no next
// character, so it joins the previous one, whose e1 stays.
TEST(MergeCharacters, JoinsWithTheNextOrPreviousCharacterWithPoints) {
  auto chars = three_chars();
  chars.characters[0].extends = 5;
  chars.characters[1].extends = 1;
  merge_characters(chars, 0);
  EXPECT_EQ(outline(chars), "1:[s0-0 i1-2 s3-3 i4-5 s6-6]e5 2:[i7-8 s9-9]");

  auto last = three_chars();
  last.characters[1].extends = 1;
  merge_characters(last, 2);  // the last merges with the previous one
  EXPECT_EQ(outline(last), "1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6 i7-8 s9-9]e1");
}

TEST(MergeCharacters, RefusesACharacterWithoutPoints) {
  auto chars = three_chars();
  // Equal begin and end make an empty stroke range, placed at the end so that the ranges before it
  // stay contiguous.
  chars.characters.push_back({chars.strokes.size(), chars.strokes.size(), std::nullopt});  // no strokes, no points
  const auto before = chars;
  // The message counts characters from 1, so index 3 appears as 4, and on_pen lists the numbers of
  // the characters that do have points.
  EXPECT_EQ(failure([&] { merge_characters(chars, 3); }),
            "GlyphoraEncoder problem ENC-MERGE-001 (char_num=4, on_pen=[1, 2, 3])");
  EXPECT_EQ(chars, before);
}

TEST(Extending, ConnectAndDisconnect) {
  auto chars = three_chars();
  chars.characters.push_back({chars.strokes.size(), chars.strokes.size(), std::nullopt});
  chars.characters[2].extends = 2;  // 3 extended 2 before
  // The lowest index of the group is the base, whatever the order given: index 1 is character 2,
  // so index 3 gets the link 2. Character 3 also pointed at that base but is not in the new group,
  // so its link is cleared.
  set_extending_characters(chars, {3, 1});
  EXPECT_EQ(chars.characters[3].extends, 2);
  EXPECT_FALSE(chars.characters[1].extends.has_value());
  EXPECT_FALSE(chars.characters[2].extends.has_value());  // left the group

  set_extending_characters(chars, {0});  // fewer than two: nothing
  EXPECT_FALSE(chars.characters[0].extends.has_value());

  chars.characters[1].extends = 1;
  // A group can be disconnected only if each link in it is empty or names the base. The base of
  // {1, 3} is character 2, which itself extends 1, so the call fails as a whole.
  EXPECT_EQ(failure([&] { disconnect_extending_characters(chars, {1, 3}); }),
            "GlyphoraEncoder error ENC-DISC-EXT-001 (base=2, extending=[1, 2])");
  EXPECT_EQ(chars.characters[1].extends, 1);  // unchanged after the failure
}

TEST(Extending, DisconnectEmptiesTheGroupAndNamesNone) {
  auto chars = three_chars();
  chars.characters[2].extends = 1;
  disconnect_extending_characters(chars, {0, 2});
  EXPECT_FALSE(chars.characters[2].extends.has_value());
  chars.characters[1].extends = 3;
  // Index 0 makes character 1 the base, but character 2 extends 3, a character outside the group.
  // None in the message stands for an empty link.
  EXPECT_EQ(failure([&] { disconnect_extending_characters(chars, {0, 1}); }),
            "GlyphoraEncoder error ENC-DISC-EXT-001 (base=1, extending=[None, 3])");
}

// Links are stored as numbers, so a split further left must raise them. Character 3 extends 2 at
// first; once character 1 is cut in two, the pair sits at numbers 3 and 4 and the link must read
// 3.
TEST(Extending, SplitBeforeTheGroupFollowsTheBaseToItsNewNumber) {
  // 1:[s0-0 i1-2 s3-3 i4-5 s6-6] 2:[i7-8 s9-9] 3:[i10-11 s12-12]
  auto chars = create_default_characters(points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}, {2, 9}, {8, 9}, {8, 0},
                                                    {100, 9}, {110, 9}, {110, 0}, {200, 9}, {210, 9}, {210, 0}}),
                                         0.33);
  ASSERT_EQ(chars.characters.size(), 3u);
  set_extending_characters(chars, {1, 2});
  EXPECT_EQ(chars.characters[2].extends, 2);
  split_character(chars, 0, stroke(chars, 0, 1));
  EXPECT_EQ(chars.characters.size(), 4u);
  EXPECT_EQ(chars.characters[3].extends, 3);
}

// Renumbering moves the numbers; every extends follows the character it
// extended, and is cleared where that character is gone, never left pointing
// at itself or at a stranger.
TEST(Extending, EveryRenumberingEditKeepsExtendsOnItsCharacter) {
  // Each case starts from three characters with character 3 extending 2. The expected outlines
  // show the link lowered to e1 when its base moves down or is absorbed by character 1, raised to
  // e3 when a character is added before it, and dropped when the base is deleted, merged with its
  // extender or left in the other part.
  const struct {
    const char* edit;
    std::function<Segmentation(Segmentation&)> apply;
    const char* outline;
  } cases[] = {
      {"merge 1 and 2", [](Segmentation& c) { merge_characters(c, 0); return c; },
       "1:[s0-0 i1-2 s3-3 i4-5 s6-6] 2:[i7-8 s9-9]e1"},
      {"merge 2 and 3 (the extender into its base)", [](Segmentation& c) { merge_characters(c, 1); return c; },
       "1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6 i7-8 s9-9]"},
      {"delete the ink of 1", [](Segmentation& c) { delete_stroke(c, stroke(c, 0, 1)); return c; },
       "1:[s0-3 i4-5 s6-6] 2:[i7-8 s9-9]e1"},
      {"delete the ink of 2 (the base)", [](Segmentation& c) { delete_stroke(c, stroke(c, 1, 0)); return c; },
       "1:[s0-0 i1-2 s3-6] 2:[i7-8 s9-9]"},
      {"split the trial after 1", [](Segmentation& c) { return split_into_2_trials(c, 0).second; },
       "1:[i4-5 s6-6] 2:[i7-8 s9-9]e1"},
      {"split the trial after 2", [](Segmentation& c) { return split_into_2_trials(c, 1).second; },
       "1:[i7-8 s9-9]"},
      {"split stroke 3 of 1",
       [](Segmentation& c) { split_stroke(c, stroke(c, 0, 1), c.strokes[stroke(c, 0, 1)].begin); return c; },
       "1:[s0-0 i1-1] 2:[i2-2 s3-3] 3:[i4-5 s6-6] 4:[i7-8 s9-9]e3"},
  };
  for (const auto& c : cases) {
    auto chars = three_chars();
    chars.characters[2].extends = 2;
    EXPECT_EQ(outline(c.apply(chars)), c.outline) << c.edit;
  }
}

// Without ink a character cannot stand, so its samples join the trailing space of the character
// before: s3-3, i4-5 and s6-6 become s3-6. The empty string returned means success.
TEST(DeleteStroke, OnlyInkOfALaterCharacterMovesItsSpaceBack) {
  auto chars = three_chars();
  EXPECT_EQ(delete_stroke(chars, stroke(chars, 1, 0)), "");
  EXPECT_EQ(outline(chars), "1:[s0-0 i1-2 s3-6] 2:[i7-8 s9-9]");
}

// There is no earlier character to take the samples, so s0-0, i1-2 and s3-3 become the leading
// space s0-3 of the next one.
TEST(DeleteStroke, OnlyInkOfTheFirstCharacterDissolvesIntoTheNext) {
  auto chars = three_chars();
  delete_stroke(chars, stroke(chars, 0, 1));
  EXPECT_EQ(outline(chars), "1:[s0-3 i4-5 s6-6] 2:[i7-8 s9-9]");
}

// Spaces that end up side by side are joined, so s3-3, the deleted i4-5 and s6-6 leave one stroke
// and not three.
TEST(DeleteStroke, InkBetweenTwoSpacesBecomesOneSpace) {
  auto chars = one_char_two_ink();
  delete_stroke(chars, stroke(chars, 0, 3));
  EXPECT_EQ(outline(chars), "1:[s0-0 i1-2 s3-6]");
}

TEST(DeleteStroke, RefusalsAndFailures) {
  auto single = create_default_characters(points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}}), 0.33);
  const auto before = single;
  // Deleting the ink of the only character is refused by a returned message and not by a throw, so
  // a caller has to look at the result.
  EXPECT_EQ(delete_stroke(single, stroke(single, 0, 1)), "You cannot delete the last character in the trial");
  EXPECT_EQ(single, before);

  auto two_ink = one_char_two_ink();
  // The same call succeeds here because the character still has its second ink stroke.
  EXPECT_EQ(delete_stroke(two_ink, stroke(two_ink, 0, 1)), "");

  auto chars = three_chars();
  EXPECT_EQ(failure([&] { delete_stroke(chars, 99); }), "Deleted stroke was not found in this trial");
  const auto before3 = chars;
  // Stroke 1 of character index 1 is the space after its ink; the message names it 2.2, character
  // then stroke, both counted from 1.
  EXPECT_EQ(failure([&] { delete_stroke(chars, stroke(chars, 1, 1)); }),
            "Stroke #2.2 cannot be deleted - it's already a deleted stroke");
  EXPECT_EQ(chars, before3);
}

TEST(Mirror, TwiceGivesBackTheFirstValuesAndKeepsTheGivenSamples) {
  const auto pts = points_xz({{0, 9}, {10, 9}, {3, 0}, {101, 9}, {200, 0}, {200, 9}, {240, 9}});
  auto chars = create_default_characters(pts, 0.33);  // begins with a space stroke without points
  // Reads the samples anew on each call, so it shows the state after the latest mirroring.
  auto xs = [&] {
    std::vector<double> out;
    for (const auto& p : chars.samples) out.push_back(p.x);
    return out;
  };
  mirror_horizontally(chars);
  // Each x becomes lowest plus highest minus x, here 0 + 240 - x: 10 gives 230 and 101 gives 139.
  // The extent stays 0..240, which is why a second mirroring restores the values.
  EXPECT_EQ(xs(), (std::vector<double>{240, 230, 237, 139, 40, 40, 0}));
  EXPECT_EQ(pts[0].x, 0);  // the recording is untouched
  EXPECT_EQ(trial_x_extent(chars), std::make_pair(0.0, 240.0));
  mirror_horizontally(chars);
  EXPECT_EQ(xs(), (std::vector<double>{0, 10, 3, 101, 200, 200, 240}));
  mirror_vertically(chars);
  // All y values are equal here, and a trial of zero height must mirror onto itself.
  EXPECT_EQ(trial_y_extent(chars), std::make_pair(0.0, 0.0));
  auto none = create_default_characters({}, 0.33);
  // Without samples there is no extent to mirror within, so the call throws.
  EXPECT_THROW(mirror_horizontally(none), glyphora::PreconditionFailed);
}

// The count falls from 3 to 2 when character 3 continues the letter of character 2, and the added
// character without points leaves it at 2.
TEST(ResponseLength, CountsCharactersWithPointsThatExtendNoOther) {
  auto chars = three_chars();
  EXPECT_EQ(response_length(chars), 3);
  chars.characters[2].extends = 2;  // continues the letter of character 2
  EXPECT_EQ(response_length(chars), 2);
  chars.characters.push_back({chars.strokes.size(), chars.strokes.size(), std::nullopt});  // no points
  EXPECT_EQ(response_length(chars), 2);
}

namespace {

// Builds a trial of four strokes with one sample each, so a merged stroke's point count tells how
// many strokes went into it.
CodedTrial coded_trial() {
  // Character 1: strokes 1 (ink), 2 (space inside), 3 (ink); then space 4 (char 0).
  std::vector<StrokePtr> strokes;
  std::vector<std::vector<Sample>> points;
  const int char_nums[] = {1, 1, 1, 0};
  // Even positions are on paper. The character and the trial receive the same stroke pointers, so
  // they must be changed together.
  for (int i = 0; i < 4; ++i) {
    strokes.push_back(std::make_shared<Stroke>(char_nums[i], i + 1, i % 2 == 0));
    points.push_back({{double(i), 0, 9, i * 0.1}});
  }
  auto c = std::make_shared<Character>(1, std::vector<StrokePtr>{strokes[0], strokes[1], strokes[2]}, nullptr,
                                       strokes[3]);
  CodedTrial trial(std::nullopt, 12, 1, "1", "a", "0.5", "OK", "a", 0.0, glyphora::Value(), "", "", {c}, strokes);
  glyphora::testing::give_points(trial, points);
  return trial;
}

}  // namespace

// Stroke 2, a space, absorbs stroke 3, which is ink. The result stays a space with two points, the
// old stroke 4 moves up to number 3, and the character drops from three strokes to two.
TEST(MergeStrokes, JoinsConsecutiveStrokesOfOneCharacter) {
  auto trial = coded_trial();
  merge_strokes(trial, {trial.strokes[1], trial.strokes[2]});
  ASSERT_EQ(trial.strokes.size(), 3u);
  EXPECT_EQ(trial.strokes[1]->n_traj_points(), 2u);
  EXPECT_FALSE(trial.strokes[1]->on_paper);  // the first keeps its kind
  EXPECT_EQ(trial.strokes[2]->stroke_num, 3);
  EXPECT_EQ(trial.characters[0]->strokes.size(), 2u);
}

TEST(MergeStrokes, RefusalsLeaveTheTrialAlone) {
  auto trial = coded_trial();
  {
    glyphora::diag::Capture out;
    // Too few strokes only gives a warning, without a throw, so the text is captured from the
    // diagnostics.
    merge_strokes(trial, {trial.strokes[0]});
    EXPECT_EQ(out.text(), "GlyphoraEncoder warning: cannot merge less than 2 strokes (trial #12)\n");
  }
  // The check for consecutive strokes reads stroke_num and not the position in the list, so
  // renumbering to 3, 4 and 6 is enough to fail it. The last stroke also belongs to another
  // character, which shows that the numbers are checked first.
  trial.strokes[3]->stroke_num = 6;
  trial.strokes[1]->stroke_num = 4;
  trial.strokes[0]->stroke_num = 3;
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[0], trial.strokes[1], trial.strokes[3]}); }),
            "GlyphoraEncoder problem: cannot merge non-consecutive strokes([3, 4, 6])");
  // The numbers are now 3 and 4, so the call passes the first check and stops at the differing
  // char_num values 1 and 0.
  trial.strokes[3]->stroke_num = 4;
  trial.strokes[2]->stroke_num = 3;
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[2], trial.strokes[3]}); }),
            "GlyphoraEncoder problem: cannot merge strokes from different characters({1, 0})");
  // Strokes 3 and 4 agree in number and character, so only the search for character 1 is left to
  // fail.
  trial.characters.clear();
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[0], trial.strokes[1]}); }),
            "GlyphoraEncoder problem: cannot find character #1");
  EXPECT_EQ(trial.strokes.size(), 4u);
}

// Moving a boundary is one edit that gives what a split and a merge give:
// inside continuous ink (the stroke cut where the boundary lands) and to
// the start of a stroke after a pen lift, either way; places outside the
// two characters, and in-air samples, are refused.
TEST(MoveBoundary, GivesWhatASplitAndAMergeGive) {
  // 1:[s0-0 i1-4] 2:[i5-7 s8-8]: one continuous stroke cut at 5, then a lift.
  Segmentation joined = create_default_characters(
      points_xz({{0, 0}, {0, 9}, {10, 9}, {20, 9}, {30, 9}, {40, 9}, {50, 9}, {60, 9}, {60, 0}}), 0.33);
  // Cuts the ink 1-7 after sample 4 with no lift between the halves, so the boundary falls at
  // sample 5.
  split_stroke(joined, 1, 4);
  ASSERT_EQ(outline(joined), "1:[s0-0 i1-4] 2:[i5-7 s8-8]");
  // Each pair holds the index of the character that starts at the boundary and that character's
  // first ink sample.
  EXPECT_EQ(boundaries(joined), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 5}}));
  const struct {
    std::size_t to;
    std::function<void(Segmentation&)> by_hand;
  } cases[] = {
      {3, [](Segmentation& t) { split_stroke(t, 1, 2), merge_characters(t, 1); }},   // back, inside ink
      {7, [](Segmentation& t) { split_stroke(t, 2, 6), merge_characters(t, 0); }},   // on, inside ink
      {5, [](Segmentation&) {}},                                                     // where it is
  };
  for (const auto& c : cases) {
    Segmentation moved = joined, expected = joined;
    move_boundary(moved, 1, c.to);
    c.by_hand(expected);
    EXPECT_EQ(outline(moved), outline(expected)) << c.to;
    EXPECT_EQ(moved, expected) << c.to;
    EXPECT_EQ(boundaries(moved).front().second, c.to);
  }

  // At a pen lift: 1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6] 3:[i7-8 s9-9].
  Segmentation lifts = three_chars();
  Segmentation moved = lifts, expected = lifts;
  // Sample 5 goes to character 3: i4-5 is cut after sample 4, and the new piece with its space
  // s6-6 is merged into the character that follows.
  move_boundary(moved, 2, 5);  // into the middle character's ink
  split_stroke(expected, 3, 4);
  merge_characters(expected, 2);
  EXPECT_EQ(outline(moved), outline(expected));
  EXPECT_EQ(moved, expected);
  moved = lifts;
  merge_characters(moved, 0);
  // Sample 4 already begins a stroke, so the boundary can land there without cutting ink.
  move_boundary(moved, 1, 4);  // back to the start of a stroke after a lift
  EXPECT_EQ(outline(moved), "1:[s0-0 i1-2 s3-3] 2:[i4-5 s6-6 i7-8 s9-9]");

  // Sample 1 would leave character 1 without ink, sample 3 is in the air, and sample 9 lies past
  // character 2, which ends at sample 6. A refusal must leave the trial unchanged.
  for (const std::size_t bad : {1u, 3u, 9u}) {  // the first ink, a lift, beyond the character
    Segmentation t = lifts;
    EXPECT_THROW(move_boundary(t, 1, bad), glyphora::Error) << bad;
    EXPECT_EQ(t, lifts);
  }
}
