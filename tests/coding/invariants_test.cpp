// Random edit sequences on generated trials: after every operation the
// characters must still hold every point once, in time order, and number
// 1..n; a refused or failed operation must leave the records as they were.

#include <gtest/gtest.h>

#include <random>

#include "common/error.hpp"
#include "coding/segmentation.hpp"

using namespace glyphora::coding;

namespace {

// Time serves as the identity of a sample. The generated times are all different and no edit
// changes them, so equal lists mean that no sample was lost, repeated or moved.
std::vector<double> times(const Segmentation& trial) {
  std::vector<double> out;
  for (const auto& p : trial.samples) out.push_back(p.t);
  return out;
}

// The ranges are half-open, so each must begin where the one before ended. A stroke may be empty,
// but a character must hold at least one stroke.
void check_invariants(const Segmentation& trial, const std::vector<double>& expected_times, const std::string& step) {
  SCOPED_TRACE(step);
  EXPECT_EQ(times(trial), expected_times);
  // The strokes cover the samples in order, the characters the strokes.
  std::size_t next = 0;
  for (const auto& s : trial.strokes) {
    EXPECT_EQ(s.begin, next) << "strokes leave a gap or overlap";
    EXPECT_LE(s.begin, s.end);
    next = s.end;
  }
  // Catches samples left over after the last stroke, which the loop alone would not notice.
  EXPECT_EQ(next, trial.samples.size());
  next = 0;
  for (std::size_t i = 0; i < trial.characters.size(); ++i) {
    const auto& c = trial.characters[i];
    EXPECT_EQ(c.begin, next) << "characters leave a gap or overlap";
    EXPECT_FALSE(c.empty());
    next = c.end;
    // A character extends an earlier one, never itself or a later one.
    if (c.extends) {
      EXPECT_GE(*c.extends, 1);
      // The bound is strict: the character at index 2 has number 3 and may extend only 1 or 2.
      EXPECT_LT(*c.extends, Segmentation::number(i));
    }
  }
  EXPECT_EQ(next, trial.strokes.size());
}

// Makes up to 120 samples, possibly none. The pen changes state with a chance of 1 in 8 at each
// sample, and x moves by -3 to 8, so the writing drifts to the right but strokes can still
// overlap.
std::vector<Sample> random_trial(std::mt19937& rng) {
  std::vector<Sample> pts;
  const int n = std::uniform_int_distribution<int>(0, 120)(rng);
  double x = 0;
  bool down = false;
  for (int i = 0; i < n; ++i) {
    if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) down = !down;
    x += std::uniform_real_distribution<double>(-3, 8)(rng);
    // Pen-down samples get z from 6 up and pen-up samples at most 5, so the two never share a
    // value.
    const double z = down ? std::uniform_int_distribution<int>(6, 80)(rng) : std::uniform_int_distribution<int>(0, 5)(rng);
    pts.push_back({x, std::uniform_real_distribution<double>(0, 50)(rng), z, i * 0.005});
  }
  return pts;
}

template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& v) {
  // The list must not be empty, because size() - 1 would wrap round to a huge upper bound. The
  // result refers into the list and must be used before the list goes away.
  return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

std::size_t pick_index(std::mt19937& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

}  // namespace

TEST(EditingInvariants, HoldOverRandomEditSequences) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may draw other values with another one.
  std::mt19937 rng(20261215);
  int applied = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Segmentation chars = create_default_characters(random_trial(rng), std::uniform_real_distribution<double>(0, 1)(rng));
    std::vector<double> expected = times(chars);
    check_invariants(chars, expected, "default segmentation");
    for (int step = 0; step < 25; ++step) {
      // Collected anew for each step, since the edit before may have renumbered strokes and
      // characters.
      std::vector<std::size_t> ink, multi_ink, with_points;
      for (std::size_t c = 0; c < chars.characters.size(); ++c) {
        for (const std::size_t s : chars.ink_strokes(c))
          if (!chars.strokes[s].empty()) ink.push_back(s);
        // Two ink strokes are the least that lets split_character leave ink on both sides.
        if (chars.ink_strokes(c).size() >= 2) multi_ink.push_back(c);
        if (chars.has_points(c)) with_points.push_back(c);
      }
      const int op = std::uniform_int_distribution<int>(0, 8)(rng);
      // Kept for the operations that are refused, which must give back exactly these records.
      const Segmentation before = chars;
      std::string name;
      try {
        switch (op) {
          case 0:
            // When an operation has nothing to work on, the step is skipped and counts neither as
            // applied nor as refused.
            if (multi_ink.empty()) continue;
            {
              const auto c = pick(rng, multi_ink);
              split_character(chars, c, pick(rng, chars.ink_strokes(c)));
            }
            name = "split_character";
            break;
          case 1:
            if (with_points.empty()) continue;
            merge_characters(chars, pick(rng, with_points));
            name = "merge_characters";
            break;
          case 2:
            if (ink.empty()) continue;
            {
              const auto s = pick(rng, ink);
              // Any sample of the stroke can be drawn, including the last, where the split changes
              // nothing.
              split_stroke(chars, s, chars.strokes[s].begin + pick_index(rng, chars.strokes[s].size()));
            }
            name = "split_stroke";
            break;
          case 3: {
            if (ink.empty()) continue;
            // A message means that the deletion was refused without a throw. Such a step counts as
            // refused and, further down, as applied too.
            const std::string message = delete_stroke(chars, pick(rng, ink));
            if (!message.empty()) {
              EXPECT_EQ(chars, before);
              ++refused;
            }
            name = "delete_stroke";
            break;
          }
          case 4: {
            // Deleting a stroke that is already space must fail without change.
            std::vector<std::size_t> space;
            for (std::size_t s = 0; s < chars.strokes.size(); ++s)
              if (!chars.strokes[s].on_paper) space.push_back(s);
            if (space.empty() || chars.characters.size() == 1) continue;
            EXPECT_THROW(delete_stroke(chars, pick(rng, space)), glyphora::Error);
            EXPECT_EQ(chars, before);
            ++refused;
            name = "delete space stroke";
            break;
          }
          case 5: {
            const std::vector<std::size_t> group{pick_index(rng, chars.characters.size()),
                                                 pick_index(rng, chars.characters.size())};
            // Two equal draws name a single character, which makes no group.
            if (group[0] == group[1]) continue;
            set_extending_characters(chars, group);
            name = "set_extending";
            break;
          }
          case 6: {
            const std::vector<std::size_t> group{pick_index(rng, chars.characters.size()),
                                                 pick_index(rng, chars.characters.size())};
            if (group[0] == group[1]) continue;
            // Random characters are often not linked to each other, so this refusal is expected
            // and is caught here, before the outer handler would report it as a failure.
            try {
              disconnect_extending_characters(chars, group);
            } catch (const glyphora::InvalidValue&) {
              EXPECT_EQ(chars, before);
              ++refused;
            }
            name = "disconnect";
            break;
          }
          case 7:
            // Mirroring throws on a trial without samples. It changes x and y only, so the
            // expected times stay the same.
            if (with_points.empty()) continue;
            mirror_horizontally(chars);
            mirror_vertically(chars);
            name = "mirror";
            break;
          case 8: {
            if (with_points.empty()) continue;
            auto [first, second] = split_into_2_trials(chars, pick(rng, with_points));
            std::vector<double> both = times(first);
            const auto rest = times(second);
            both.insert(both.end(), rest.begin(), rest.end());
            // The two parts joined together must give the whole trial again, with nothing lost at
            // the cut.
            EXPECT_EQ(both, expected);
            check_invariants(second, times(second), "second sub-trial");
            if (first.characters.empty()) continue;
            // The sequence goes on with the first part, so the expected times have to shrink with
            // it.
            chars = first;
            expected = times(first);
            name = "split_into_2_trials";
            break;
          }
        }
      } catch (const glyphora::Error& e) {
        // No operation should throw this far out. The failure is only recorded, and the run ends
        // after the next step that completes.
        ADD_FAILURE() << "operation " << op << " failed: " << e.what();
        continue;
      }
      ++applied;
      check_invariants(chars, expected, name);
      // Later steps would start from broken records and bury the step that went wrong.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Guards against a run that passes because most steps were skipped: 300 trials of 25 steps allow
  // at most 7500 applied operations.
  EXPECT_GT(applied, 3000);
  EXPECT_GT(refused, 100);
}
