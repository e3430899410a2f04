/*
 * Checks the coded model in memory: times derived from strokes, selection of points by pressure,
 * mirroring, and the ordering of trials in a dataset. Strokes only view their points, which live
 * either in the fixtures' static store or, after give_points, in the trial itself. Mirroring is
 * tested with the second kind, because it changes samples that the trial holds.
 */
#include "codedsession/coded_trial.hpp"

#include <gtest/gtest.h>

#include "codedsession/coded_fixtures.hpp"

using namespace glyphora::codedsession;
using glyphora::Value;

namespace {

StrokePtr stroke(int char_num, int num, bool on_paper, std::vector<glyphora::trajectory::TrajectoryPoint> pts) {
  return glyphora::testing::coded_stroke(char_num, num, on_paper, std::move(pts));
}

CodedTrialPtr trial(std::optional<int> block, long long id, std::vector<StrokePtr> strokes = {}) {
  return std::make_shared<CodedTrial>(block, id, 1, Value("1"), Value("a"), Value(), Value("OK"), "", Value(0.0),
                                      Value(), Value(), Value(), std::vector<CharacterPtr>{}, std::move(strokes));
}

}  // namespace

TEST(CodedModel, DurationsAndDelays) {
  const auto pre = stroke(0, 1, false, {{0, 0, 0, 0.10}, {0, 0, 0, 0.25}});
  const auto ink = stroke(1, 2, true, {{0, 0, 9, 0.30}, {0, 0, 9, 0.50}});
  const auto inner = stroke(1, 3, false, {{0, 0, 0, 0.55}});
  const auto ink2 = stroke(1, 4, true, {{0, 0, 9, 0.60}, {0, 0, 9, 0.90}});
  Character c(1, {ink, inner, ink2}, pre);
  EXPECT_DOUBLE_EQ(c.t0(), 0.30);
  // From the first ink point at 0.30 to the last at 0.90, with the lift inside the character
  // included.
  EXPECT_DOUBLE_EQ(c.duration(), 0.60);
  // The delay is the time span of the space stroke itself, 0.25 - 0.10, and leaves out the 0.05
  // between its last point and the first ink.
  EXPECT_DOUBLE_EQ(c.pre_char_delay(), 0.15);
  EXPECT_EQ(c.post_char_delay(), 0.0);  // no following space
  EXPECT_EQ(stroke(0, 5, false, {})->duration(), 0.0);
  EXPECT_EQ(inner->duration(), 0.0);
}

TEST(CodedModel, OnPaperPointsCountAnyPositivePressure) {
  // Pressure 3: in air for segmentation, on paper for the coded model.
  const auto between = stroke(0, 1, false, {{1, 0, 3, 0.0}});
  const auto ink = stroke(1, 2, true, {{2, 0, 50, 0.1}});
  const auto inner = stroke(1, 3, false, {{3, 0, 3, 0.2}, {4, 0, 0, 0.3}});
  const auto t = trial(std::nullopt, 1, {between, ink, inner});
  EXPECT_EQ(t->traj_points().size(), 4u);
  std::vector<double> xs, char_xs;
  // Pressure decides here, not the stroke's on_paper flag: the points at x 1 and 3 count although
  // their strokes are in the air. The character version also drops x 1, since that stroke has
  // character number 0.
  for (const auto& p : t->on_paper_points()) xs.push_back(p.x);
  for (const auto& p : t->on_paper_char_points()) char_xs.push_back(p.x);
  EXPECT_EQ(xs, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(char_xs, (std::vector<double>{2, 3}));
}

TEST(CodedModel, MirrorInPlaceNegatesTheTrialsPoints) {
  const auto s = std::make_shared<Stroke>(1, 1, true);
  const auto t = trial(std::nullopt, 1, {s});
  glyphora::testing::give_points(*t, {{{3, 4, 9, 0}}});
  const auto& p = s->trajectory[0];  // the stroke sees the trial's samples
  t->mirror_in_place();
  EXPECT_EQ(p.x, 3);
  t->mirror_in_place(true, true);
  EXPECT_EQ(p.x, -3);
  // The value -4 also shows that the call without arguments left y alone; a flip there would have
  // been undone here.
  EXPECT_EQ(p.y, -4);
  t->mirror_in_place(false, true);
  EXPECT_EQ(p.y, 4);
}

TEST(CodedDataset, SortedTrialsAndSortTrials) {
  CodedDataset ds({trial(1, 2), trial(2, 1), trial(1, 1)});
  auto label = [](const std::vector<CodedTrialPtr>& ts) {
    std::string out;
    for (const auto& t : ts) out += std::to_string(t->trial_id) + "/" + std::to_string(*t->block) + " ";
    return out;
  };
  // Labels read id/block. This order goes by block first and by trial id within a block.
  EXPECT_EQ(label(ds.sorted_trials()), "1/1 2/1 1/2 ");
  EXPECT_EQ(label(ds.trials()), "2/1 1/2 1/1 ");  // stored order unchanged
  ds.sort_trials();
  // Sorting in place goes by trial id alone. The two trials with id 1 keep their stored order,
  // block 2 before block 1.
  EXPECT_EQ(label(ds.trials()), "1/2 1/1 2/1 ");
  ds.append(trial(3, 0, {stroke(0, 1, false, {{0, 0, 0, 0}, {0, 0, 0, 1}})}));
  EXPECT_EQ(ds.n_traj_points(), 2u);
}
