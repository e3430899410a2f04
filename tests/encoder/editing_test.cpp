/*
 * Exercises the edits on a trial's characters and strokes: splitting, merging, deleting, mirroring
 * and linking characters through extends. Lists are built from short point sequences, edited, and
 * compared as outline text, which shows for each character its strokes as space (s) or ink (i)
 * with the range of points, and its extends after an e. Characters and strokes are shared
 * pointers, so an edit can return a new list and still change records that the old list holds. The
 * last tests merge strokes of a coded trial, where the trial and its character hold the same
 * strokes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/failure.hpp"

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "encoder/manip.hpp"
#include "model_builders.hpp"

using namespace glyphora::encoder::detail;

using namespace glyphora::encoder;
using glyphora::testing::outline;
using glyphora::testing::points_xz;

using glyphora::testing::failure;

namespace {

// Three characters, far apart, each with its own ink:
// 1:[2s0-0 3i1-2 4s3-3] 2:[5i4-5 6s6-6] 3:[7i7-8 8s9-9]
UiCharacters three_chars() {
  // Each pair is x and z, where 9 is ink and 0 is space. The pieces of ink start at x 0, 100 and
  // 200, too far apart to join.
  return create_default_characters(points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}, {100, 9}, {110, 9}, {110, 0},
                                              {200, 9}, {210, 9}, {210, 0}}),
                                   0.33);
}

// One character with two ink strokes and a space between:
// 1:[2s0-0 3i1-2 4s3-3 5i4-5 6s6-6]
UiCharacters one_char_two_ink() {
  // The second piece of ink runs from x 2 to 8, inside the first one's 0 to 10, so both fall into
  // one character.
  return create_default_characters(
      points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}, {2, 9}, {8, 9}, {8, 0}}), 0.33);
}


}  // namespace

TEST(SplitInto2Trials, MovesTheCutSoTheSecondPartGetsInk) {
  auto chars = three_chars();
  const auto [a, b] = split_into_2_trials(chars, chars[2]);  // last with points: cut before it
  EXPECT_EQ(outline(a), "1:[2s0-0 3i1-2 4s3-3] 2:[5i4-5 6s6-6]");
  EXPECT_EQ(outline(b), "1:[7i7-8 8s9-9]");
  EXPECT_EQ(a[1].get(), chars[1].get());  // shared records, renumbered
  // The number is held by the strokes as well as by the character, so renumbering has to reach
  // both levels.
  EXPECT_EQ(b[0]->strokes[0]->char_num, 1);

  auto one = create_default_characters(points_xz({{0, 9}, {5, 9}}), 0.33);
  // A lone character leaves nothing to move, so the second trial is empty and no failure is
  // raised.
  const auto [c, d] = split_into_2_trials(one, one[0]);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(d.empty());
}

TEST(SplitCharacter, CutsAfterTheChosenStrokeOrBeforeTheLastInk) {
  auto chars = one_char_two_ink();
  // No character has the number 7, so the outline after the split must show no e on either part.
  chars[0]->extends = 7;
  auto at_first = chars;
  at_first = split_character(at_first, at_first[0], at_first[0]->strokes[1]);
  EXPECT_EQ(outline(at_first), "1:[2s0-0 3i1-2] 2:[4s3-3 5i4-5 6s6-6]");

  auto chars2 = one_char_two_ink();
  // Cutting after this stroke would leave the second part with just the space 6s6-6, so the cut
  // falls before it.
  chars2 = split_character(chars2, chars2[0], chars2[0]->strokes[3]);  // the last ink stroke
  EXPECT_EQ(outline(chars2), "1:[2s0-0 3i1-2 4s3-3] 2:[5i4-5 6s6-6]");

  auto unchanged = one_char_two_ink();
  // Null arguments give the list back unchanged.
  EXPECT_EQ(outline(split_character(unchanged, nullptr, nullptr)), outline(one_char_two_ink()));
}

TEST(SplitCharacter, AfterAStrokeSplitStillDividesInTimeOrder) {
  auto chars = one_char_two_ink();
  const auto ink = chars[0]->strokes[3];
  // The chosen point ends the first half: point 4 stays and point 5 starts the second. Both halves
  // have ink, so the character is divided with the stroke.
  chars = split_stroke(chars, ink, ink->trajectory[0]);
  EXPECT_EQ(outline(chars), "1:[2s0-0 3i1-2 4s3-3 0i4-4] 2:[0i5-5 6s6-6]");
  // Both halves show 0 as their stroke number. A cut comparing that number with the chosen
  // stroke's 3 would put 0i4-4 in the first part, so the division must follow the order in the
  // list.
  chars = split_character(chars, chars[0], chars[0]->strokes[1]);
  EXPECT_EQ(outline(chars), "1:[2s0-0 3i1-2] 2:[4s3-3 0i4-4] 3:[0i5-5 6s6-6]");
}

TEST(SplitStroke, AtLastPointChangesNothingAndNeverTouchesTheGivenList) {
  auto chars = one_char_two_ink();
  const auto ink = chars[0]->strokes[1];
  // Cutting at the last point would leave the second half empty, so nothing is split.
  const auto same = split_stroke(chars, ink, ink->trajectory.back());
  EXPECT_EQ(outline(same), outline(chars));
  const auto before = outline(chars);
  const auto split = split_stroke(chars, ink, ink->trajectory.front());
  EXPECT_EQ(outline(chars), before);
  EXPECT_EQ(outline(split), "1:[2s0-0 0i1-1] 2:[0i2-2 4s3-3 5i4-5 6s6-6]");
  // A stroke that is in no character is a broken precondition.
  const auto stray = std::make_shared<UiStroke>(ink->trajectory, 9, true);
  EXPECT_THROW(split_stroke(chars, stray, stray->trajectory.front()), glyphora::PreconditionFailed);
}

TEST(MergeCharacters, JoinsWithTheNextOrPreviousCharacterWithPoints) {
  auto chars = three_chars();
  // The merged character keeps the extends of the earlier one, here 5. The later one's 1 is
  // dropped, since it would make the merged character extend itself.
  chars[0]->extends = 5;
  chars[1]->extends = 1;
  chars = merge_characters(chars, chars[0]);
  EXPECT_EQ(outline(chars), "1:[2s0-0 3i1-2 4s3-3 5i4-5 6s6-6]e5 2:[7i7-8 8s9-9]");

  auto last = three_chars();
  last[1]->extends = 1;
  // Character 3 has no next one, so it joins character 2, whose extends of 1 survives because it
  // is the earlier of the two.
  last = merge_characters(last, last[2]);  // the last merges with the previous one
  EXPECT_EQ(outline(last), "1:[2s0-0 3i1-2 4s3-3] 2:[5i4-5 6s6-6 7i7-8 8s9-9]e1");
}

TEST(MergeCharacters, RefusesACharacterWithoutPoints) {
  auto chars = three_chars();
  // The sole stroke has no points, so this character has nothing to join. The failure lists the
  // characters that do have points as on_pen.
  const auto empty = std::make_shared<UiCharacter>(9, std::vector<UiStrokePtr>{std::make_shared<UiStroke>(
                                                          std::vector<UiTrajPoint>{}, 1, false)});
  chars.push_back(empty);
  const auto before = outline(chars);
  EXPECT_EQ(failure([&] { merge_characters(chars, empty); }),
            "GlyphoraEncoder problem ENC-MERGE-001 (char_num=9, on_pen=[1, 2, 3])");
  EXPECT_EQ(outline(chars), before);
}

TEST(Extending, ConnectAndDisconnect) {
  auto chars = three_chars();
  chars.push_back(std::make_shared<UiCharacter>(4, std::vector<UiStrokePtr>{}));
  chars[2]->extends = 2;  // 3 extended 2 before
  // The order given does not matter: the lowest number, 2, becomes the base and 4 extends it.
  // Character 3 extended that base too but is not in the group, so its link is cleared.
  set_extending_characters(chars, {chars[3], chars[1]});
  EXPECT_EQ(chars[3]->extends, 2);
  EXPECT_FALSE(chars[1]->extends.has_value());
  EXPECT_FALSE(chars[2]->extends.has_value());  // left the group

  set_extending_characters(chars, {chars[0]});  // fewer than two: nothing
  EXPECT_FALSE(chars[0]->extends.has_value());

  // Character 2 is the base of the group but now extends 1, which is outside it, so the group is
  // refused. The message lists the extends of both characters: 1 and 2.
  chars[1]->extends = 1;
  EXPECT_EQ(failure([&] { disconnect_extending_characters({chars[1], chars[3]}); }),
            "GlyphoraEncoder error ENC-DISC-EXT-001 (base=2, extending=[1, 2])");
  EXPECT_EQ(chars[1]->extends, 1);  // unchanged after the failure
}

TEST(Extending, DisconnectEmptiesTheGroupAndNamesNone) {
  auto chars = three_chars();
  chars[2]->extends = 1;
  disconnect_extending_characters({chars[0], chars[2]});
  EXPECT_FALSE(chars[2]->extends.has_value());
  // Here the base is in order, but character 2 extends 3 instead of 1. The message writes None for
  // a character that extends nothing.
  chars[1]->extends = 3;
  EXPECT_EQ(failure([&] { disconnect_extending_characters({chars[0], chars[1]}); }),
            "GlyphoraEncoder error ENC-DISC-EXT-001 (base=1, extending=[None, 3])");
}

TEST(Extending, SplitBeforeTheGroupFollowsTheBaseToItsNewNumber) {
  auto chars = one_char_two_ink();
  auto more = three_chars();
  chars.push_back(more[1]);
  chars.push_back(more[2]);
  _renumber_chars_and_strokes(chars);
  set_extending_characters(chars, {chars[1], chars[2]});
  EXPECT_EQ(chars[2]->extends, 2);
  // The split makes characters 1 and 2 out of the first one, pushing the base from 2 to 3 and its
  // extender from 3 to 4. An extends left at 2 would name the second half of the split character.
  chars = split_character(chars, chars[0], chars[0]->strokes[1]);
  EXPECT_EQ(chars[2]->char_num, 3);
  EXPECT_EQ(chars[3]->extends, 3);
}

// Renumbering moves the numbers; every extends follows the character it
// extended, and is cleared where that character is gone, never left pointing
// at itself or at a stranger.
TEST(Extending, EveryRenumberingEditKeepsExtendsOnItsCharacter) {
  // Every row starts with character 3 extending 2. Merging 1 and 2 turns the base into 1, so the
  // extender shows e1. Splitting the trial after 2 leaves the base in the first trial, so the
  // extender in the second loses its link.
  const struct {
    const char* edit;
    std::function<UiCharacters(UiCharacters&)> apply;
    const char* outline;
  } cases[] = {
      {"merge 1 and 2", [](UiCharacters& c) { return merge_characters(c, c[0]); },
       "1:[2s0-0 3i1-2 4s3-3 5i4-5 6s6-6] 2:[7i7-8 8s9-9]e1"},
      {"merge 2 and 3 (the extender into its base)", [](UiCharacters& c) { return merge_characters(c, c[1]); },
       "1:[2s0-0 3i1-2 4s3-3] 2:[5i4-5 6s6-6 7i7-8 8s9-9]"},
      {"delete the ink of 1", [](UiCharacters& c) { return delete_stroke(c, {c[0]->strokes[1]}).first; },
       "1:[1s0-3 5i4-5 6s6-6] 2:[7i7-8 8s9-9]e1"},
      {"delete the ink of 2 (the base)", [](UiCharacters& c) { return delete_stroke(c, {c[1]->strokes[0]}).first; },
       "1:[1s0-0 2i1-2 3s3-6] 2:[7i7-8 8s9-9]"},
      {"split the trial after 1", [](UiCharacters& c) { return split_into_2_trials(c, c[0]).second; },
       "1:[5i4-5 6s6-6] 2:[7i7-8 8s9-9]e1"},
      {"split the trial after 2", [](UiCharacters& c) { return split_into_2_trials(c, c[1]).second; },
       "1:[7i7-8 8s9-9]"},
      {"split stroke 3 of 1",
       [](UiCharacters& c) { return split_stroke(c, c[0]->strokes[1], c[0]->strokes[1]->trajectory[0]); },
       "1:[2s0-0 0i1-1] 2:[0i2-2 4s3-3] 3:[5i4-5 6s6-6] 4:[7i7-8 8s9-9]e3"},
  };
  for (const auto& c : cases) {
    // A fresh list for each row, because the edits can change the shared records in place.
    auto chars = three_chars();
    chars[2]->extends = 2;
    EXPECT_EQ(outline(c.apply(chars)), c.outline) << c.edit;
  }
}

TEST(DeleteStroke, OnlyInkOfALaterCharacterMovesItsSpaceBack) {
  auto chars = three_chars();
  // Ink 4-5 is all that character 2 has, so the character goes. Its points join the spaces on both
  // sides into one stroke, 3-6, at the end of character 1, and the old character 3 becomes 2.
  auto [result, message] = delete_stroke(chars, {chars[1]->strokes[0]});
  EXPECT_EQ(message, "");
  EXPECT_EQ(outline(result), "1:[1s0-0 2i1-2 3s3-6] 2:[7i7-8 8s9-9]");
}

TEST(DeleteStroke, OnlyInkOfTheFirstCharacterDissolvesIntoTheNext) {
  auto chars = three_chars();
  // There is no earlier character to take the points, so 0-3 become one space in front of the next
  // character's ink.
  auto [result, message] = delete_stroke(chars, {chars[0]->strokes[1]});
  EXPECT_EQ(outline(result), "1:[1s0-3 5i4-5 6s6-6] 2:[7i7-8 8s9-9]");
  EXPECT_EQ(chars.size(), 3u);  // a new list was returned
}

TEST(DeleteStroke, InkBetweenTwoSpacesBecomesOneSpace) {
  auto chars = one_char_two_ink();
  auto [result, message] = delete_stroke(chars, {chars[0]->strokes[3]});
  EXPECT_EQ(outline(result), "1:[1s0-0 2i1-2 3s3-6]");
}

TEST(DeleteStroke, RefusalsAndFailures) {
  auto single = create_default_characters(points_xz({{0, 0}, {0, 9}, {10, 9}, {10, 0}}), 0.33);
  const auto before = outline(single);
  // Refusing to delete the last character comes back as a message with the list unchanged, not as
  // an exception.
  auto [same, message] = delete_stroke(single, {single[0]->strokes[1]});
  EXPECT_EQ(message, "You cannot delete the last character in the trial");
  EXPECT_EQ(outline(same), before);

  auto two_ink = one_char_two_ink();
  EXPECT_EQ(delete_stroke(two_ink, {two_ink[0]->strokes[1]}).second, "");

  auto chars = three_chars();
  // A null stroke and a stroke that is already space throw instead. In #2.2 the numbers are the
  // character and the stroke's place within it.
  EXPECT_EQ(failure([&] { delete_stroke(chars, {nullptr}); }), "Deleted stroke was not found in this trial");
  const auto before3 = outline(chars);
  EXPECT_EQ(failure([&] { delete_stroke(chars, {chars[1]->strokes[1]}); }),
            "Stroke #2.2 cannot be deleted - it's already a deleted stroke");
  EXPECT_EQ(outline(chars), before3);
}

TEST(Mirror, TwiceGivesBackTheFirstValuesAndKeepsRawPoints) {
  // The x limits are 0 and 240, so mirroring turns each x into 240 - x: 10 becomes 230 and 101
  // becomes 139. The limits themselves stay put, which is why a second mirroring restores the
  // values.
  auto pts = points_xz({{0, 9}, {10, 9}, {3, 0}, {101, 9}, {200, 0}, {200, 9}, {240, 9}});
  auto chars = create_default_characters(pts, 0.33);  // begins with a space stroke without points
  auto xs = [&] {
    std::vector<double> out;
    for (const auto& c : chars)
      for (const auto& p : c->trajectory()) out.push_back(p.x());
    return out;
  };
  rotate_horizontally(chars);
  EXPECT_EQ(xs(), (std::vector<double>{240, 230, 237, 139, 40, 40, 0}));
  EXPECT_EQ(pts[0]->x, 0);  // the raw sample is untouched
  EXPECT_EQ(trial_xlim(chars), std::make_pair(0.0, 240.0));
  rotate_horizontally(chars);
  EXPECT_EQ(xs(), (std::vector<double>{0, 10, 3, 101, 200, 200, 240}));
  rotate_vertically(chars);
  EXPECT_EQ(trial_ylim(chars), std::make_pair(0.0, 0.0));
  auto none = create_default_characters({}, 0.33);
  // Without points there are no limits to mirror about.
  EXPECT_THROW(rotate_horizontally(none), glyphora::PreconditionFailed);
}

namespace {

CodedTrial coded_trial() {
  // Character 1: strokes 1 (ink), 2 (space inside), 3 (ink); then space 4 (char 0).
  std::vector<StrokePtr> strokes;
  const int char_nums[] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    auto s = std::make_shared<Stroke>(char_nums[i], i + 1, i % 2 == 0);
    s->trajectory = glyphora::commonio::share_points({{double(i), 0, 9, i * 0.1}});
    strokes.push_back(s);
  }
  // The character holds the same stroke objects as the trial's list, so a merge has to update both
  // lists. The space after it is passed separately and is not among its own strokes.
  auto c = std::make_shared<Character>(1, std::vector<StrokePtr>{strokes[0], strokes[1], strokes[2]}, nullptr,
                                       strokes[3]);
  return CodedTrial(std::nullopt, 12, 1, "1", "a", "0.5", "OK", "a", 0.0, glyphora::Value(), "", "", {c}, strokes);
}

}  // namespace

TEST(MergeStrokes, JoinsConsecutiveStrokesOfOneCharacter) {
  auto trial = coded_trial();
  // Strokes 2 and 3 hold one point each, so the result has two. It stays off paper like stroke 2,
  // and the space that was 4 moves up to 3.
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
    // Fewer than two strokes is a printed warning, not an exception.
    merge_strokes(trial, {trial.strokes[0]});
    EXPECT_EQ(out.text(), "GlyphoraEncoder warning: cannot merge less than 2 strokes (trial #12)\n");
  }
  // The numbers become 3, 4 and 6, so the gap is before the last. These strokes also differ in
  // character, yet the message is about the numbers, which shows that they are checked first.
  trial.strokes[3]->stroke_num = 6;
  trial.strokes[1]->stroke_num = 4;
  trial.strokes[0]->stroke_num = 3;
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[0], trial.strokes[1], trial.strokes[3]}); }),
            "GlyphoraEncoder problem: cannot merge non-consecutive strokes([3, 4, 6])");
  // Now the two strokes are 3 and 4, so the check of the numbers passes and the one on characters,
  // 1 against 0, is reached.
  trial.strokes[3]->stroke_num = 4;
  trial.strokes[2]->stroke_num = 3;
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[2], trial.strokes[3]}); }),
            "GlyphoraEncoder problem: cannot merge strokes from different characters({1, 0})");
  // Strokes 3 and 4 are consecutive and both name character 1, so the one thing left to fail is
  // finding that character.
  trial.characters.clear();
  EXPECT_EQ(failure([&] { merge_strokes(trial, {trial.strokes[0], trial.strokes[1]}); }),
            "GlyphoraEncoder problem: cannot find character #1");
  EXPECT_EQ(trial.strokes.size(), 4u);
}
