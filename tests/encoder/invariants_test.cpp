// Random edit sequences on generated trials: after every operation the
// characters must still hold every point once, in time order, and number
// 1..n; a refused or failed operation must leave the records as they were.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/error.hpp"
#include "encoder/manip.hpp"

using namespace glyphora::encoder;

namespace {

// Deep snapshot of the records' state (identities and values).
struct Snapshot {
  // Addresses of each character, then of its strokes and their points, in nesting order. Two
  // snapshots match only if the same objects stand in the same places, so a copy with equal values
  // counts as a change.
  std::vector<const void*> ids;
  // Numbers and flags widened to double. A missing optional is stored as -1, which no valid
  // character number equals, because numbering starts at 1.
  std::vector<double> values;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Coordinates are not recorded, only which point objects are held. A change made to x, y or
// pressure inside a point would not show in a comparison.
Snapshot snapshot(const UiCharacters& chars) {
  Snapshot s;
  for (const auto& c : chars) {
    s.ids.push_back(c.get());
    s.values.push_back(c->char_num);
    s.values.push_back(c->extends ? *c->extends : -1);
    for (const auto& st : c->strokes) {
      s.ids.push_back(st.get());
      s.values.push_back(st->on_paper);
      s.values.push_back(st->stroke_num);
      s.values.push_back(st->char_num ? *st->char_num : -1);
      for (const auto& p : st->trajectory) s.ids.push_back(p.dot().get());
    }
  }
  return s;
}

// Joins the times in list order without sorting. The generated points have distinct times, so a
// lost, doubled or misplaced point makes the result differ from the expected list.
std::vector<double> times(const UiCharacters& chars) {
  std::vector<double> out;
  for (const auto& c : chars)
    for (const auto& p : c->trajectory()) out.push_back(p.t());
  return out;
}

void check_invariants(const UiCharacters& chars, const std::vector<double>& expected_times, const std::string& step) {
  SCOPED_TRACE(step);
  EXPECT_EQ(times(chars), expected_times);
  // Both sets span the whole list, so a stroke shared by two characters is caught as well as one
  // listed twice in the same character.
  std::set<const void*> strokes, characters;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    EXPECT_TRUE(characters.insert(chars[i].get()).second) << "character listed twice";
    EXPECT_EQ(chars[i]->char_num, static_cast<int>(i) + 1);
    EXPECT_FALSE(chars[i]->strokes.empty());
    // A character extends an earlier one, never itself or a later one.
    if (chars[i]->extends) {
      // Character 3 may extend 1 or 2. Character 1 may extend nothing, as no number is both at
      // least 1 and below 1.
      EXPECT_GE(*chars[i]->extends, 1);
      EXPECT_LT(*chars[i]->extends, chars[i]->char_num);
    }
    for (const auto& s : chars[i]->strokes) EXPECT_TRUE(strokes.insert(s.get()).second) << "stroke in two places";
  }
}

// Makes 0 to 120 points at 5 ms steps, so the empty trial is drawn too. The pen state flips with a
// chance of 1 in 8 per point, and x drifts right by 2.5 on average while it can also step back.
std::vector<glyphora::commonio::TrajectoryPointPtr> random_trial(std::mt19937& rng) {
  std::vector<glyphora::commonio::TrajectoryPoint> pts;
  const int n = std::uniform_int_distribution<int>(0, 120)(rng);
  double x = 0;
  bool down = false;
  for (int i = 0; i < n; ++i) {
    if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) down = !down;
    x += std::uniform_real_distribution<double>(-3, 8)(rng);
    const double z = down ? std::uniform_int_distribution<int>(6, 80)(rng) : std::uniform_int_distribution<int>(0, 5)(rng);
    pts.push_back({x, std::uniform_real_distribution<double>(0, 50)(rng), z, i * 0.005});
  }
  return glyphora::commonio::share_points(std::move(pts));
}

// Needs a non-empty vector: with size 0 the upper bound would wrap round to the largest size_t.
// The result refers into v, so a caller that replaces v must copy the element first.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& v) {
  return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

}  // namespace

TEST(EditingInvariants, HoldOverRandomEditSequences) {
  // The seed fixes the generator's numbers, but the standard leaves the distributions' algorithms
  // open, so another standard library may produce other edit sequences.
  std::mt19937 rng(20261215);
  int applied = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const auto dots = random_trial(rng);
    UiCharacters chars = create_default_characters(dots, std::uniform_real_distribution<double>(0, 1)(rng));
    // Only a trial split changes this list later; after every other operation the same times must
    // come back.
    std::vector<double> expected = times(chars);
    check_invariants(chars, expected, "default segmentation");
    for (int step = 0; step < 25; ++step) {
      std::vector<UiStrokePtr> ink;
      std::vector<UiCharacterPtr> multi_ink, with_points;
      for (const auto& c : chars) {
        for (const auto& s : c->strokes)
          if (s->on_paper && !s->trajectory.empty()) ink.push_back(s);
        if (c->on_paper_strokes().size() >= 2) multi_ink.push_back(c);
        if (c->has_points()) with_points.push_back(c);
      }
      const int op = std::uniform_int_distribution<int>(0, 8)(rng);
      const Snapshot before = snapshot(chars);
      std::string name;
      try {
        switch (op) {
          case 0:
            // Inside the switch, continue goes to the next step of the loop: an operation without
            // a candidate is neither checked nor counted.
            if (multi_ink.empty()) continue;
            {
              const auto c = pick(rng, multi_ink);
              // on_paper_strokes() may give a temporary here. It lives until the whole statement
              // ends, so the reference that pick returns stays valid during the call.
              chars = split_character(chars, c, pick(rng, c->on_paper_strokes()));
            }
            name = "split_character";
            break;
          case 1:
            if (with_points.empty()) continue;
            chars = merge_characters(chars, pick(rng, with_points));
            name = "merge_characters";
            break;
          case 2:
            if (ink.empty()) continue;
            {
              const auto s = pick(rng, ink);
              chars = split_stroke(chars, s, pick(rng, s->trajectory));
            }
            name = "split_stroke";
            break;
          case 3: {
            if (ink.empty()) continue;
            // A refusal comes back as a message beside the list, not as an exception. Such a step
            // raises refused and, further down, applied as well.
            auto [result, message] = delete_stroke(chars, {pick(rng, ink)});
            if (!message.empty()) {
              EXPECT_EQ(snapshot(result), before);
              ++refused;
            }
            chars = result;
            name = "delete_stroke";
            break;
          }
          case 4: {
            // Deleting a stroke that is already space must fail without change.
            std::vector<UiStrokePtr> space;
            for (const auto& c : chars)
              for (const auto& s : c->strokes)
                if (!s->on_paper) space.push_back(s);
            if (space.empty() || chars.size() == 1) continue;
            EXPECT_THROW(delete_stroke(chars, {pick(rng, space)}), glyphora::Error);
            EXPECT_EQ(snapshot(chars), before);
            ++refused;
            name = "delete space stroke";
            break;
          }
          case 5: {
            UiCharacters group{pick(rng, chars), pick(rng, chars)};
            if (group[0] == group[1]) continue;
            set_extending_characters(chars, group);
            name = "set_extending";
            break;
          }
          case 6: {
            UiCharacters group{pick(rng, chars), pick(rng, chars)};
            if (group[0] == group[1]) continue;
            // Two random characters need not be connected, so InvalidValue is an accepted answer
            // here, provided the records are unchanged. Another glyphora::Error reaches the outer
            // catch and fails the test.
            try {
              disconnect_extending_characters(group);
            } catch (const glyphora::InvalidValue&) {
              EXPECT_EQ(snapshot(chars), before);
              ++refused;
            }
            name = "disconnect";
            break;
          }
          case 7:
            if (with_points.empty()) continue;
            rotate_horizontally(chars);
            rotate_vertically(chars);
            name = "mirror";
            break;
          case 8: {
            if (with_points.empty()) continue;
            auto [first, second] = split_into_2_trials(chars, pick(rng, with_points));
            UiCharacters both = first;
            both.insert(both.end(), second.begin(), second.end());
            EXPECT_EQ(times(both), expected);
            // The second part is compared with its own times, so what this call really tests is
            // its numbering from 1, its extends values and that nothing is listed twice.
            check_invariants(second, times(second), "second sub-trial");
            if (first.empty()) continue;
            chars = first;
            // The walk goes on with the first part alone, so the expected times shrink with it.
            expected = times(first);
            name = "split_into_2_trials";
            break;
          }
        }
      } catch (const glyphora::Error& e) {
        // The failure stays recorded although the loop continues; the next step that reaches the
        // HasFailure check ends the test.
        ADD_FAILURE() << "operation " << op << " failed: " << e.what();
        continue;
      }
      ++applied;
      check_invariants(chars, expected, name);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Out of 300 * 25 = 7500 steps many may be skipped. These floors keep the test from passing when
  // hardly any operation ran.
  EXPECT_GT(applied, 3000);
  EXPECT_GT(refused, 100);
}
