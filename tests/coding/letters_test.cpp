// The letters proposal on generated words whose letter boundaries are
// known: arches joined in one stroke at their lowest points, a dot written
// back over the word, writing from right to left, and the fallbacks.

#include "coding/letters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "corpus.hpp"
#include "rawsession/reader.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::coding;

namespace {

constexpr double pi = 3.14159265358979323846;

// Letters as arches of the given widths, joined at the baseline in one
// stroke (the pen slows at each join, as at a real letter boundary), one
// sample a unit of x, left to right; `rtl` writes them right to left.
std::vector<Sample> arches(const std::vector<double>& widths, bool rtl = false) {
  std::vector<Sample> out;
  double t = 0, x0 = 0;
  out.push_back({0, 0, 0, t});  // the pen comes down
  for (const double w : widths) {
    for (double u = 0; u < w; u += 1) {
      const double x = x0 + u;
      out.push_back({rtl ? -x : x, 40 * std::sin(pi * u / w), 200, t += 0.01});
    }
    x0 += w;
  }
  out.push_back({rtl ? -x0 : x0, 0, 200, t += 0.01});
  out.push_back({rtl ? -x0 : x0, 0, 0, t += 0.01});  // and lifts
  return out;
}

// Where each character's ink begins along x, in writing order.
std::vector<double> starts_of(const Segmentation& s) {
  std::vector<double> out;
  for (std::size_t c = 0; c < s.characters.size(); ++c)
    if (!s.characters[c].extends)
      for (const std::size_t k : s.ink_strokes(c)) {
        out.push_back(std::abs(s.samples[s.strokes[k].begin].x));
        break;
      }
  return out;
}

// The model's invariants: strokes cover the samples in order, characters the strokes.
void expect_whole(const Segmentation& s) {
  std::size_t sample = 0, stroke = 0;
  for (const auto& st : s.strokes) {
    EXPECT_EQ(st.begin, sample);
    sample = st.end;
  }
  EXPECT_EQ(sample, s.samples.size());
  for (const auto& c : s.characters) {
    EXPECT_EQ(c.begin, stroke);
    stroke = c.end;
  }
  EXPECT_EQ(stroke, s.strokes.size());
}

}  // namespace

TEST(Letters, TargetLettersLeaveOutBlanksAndKnowTheDirection) {
  EXPECT_EQ(target_letters("a b").letters, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(target_letters("ab").right_to_left);
  const auto hebrew = target_letters("\u05E9\u05DC\u05D5\u05DD");
  EXPECT_EQ(hebrew.letters.size(), 4u);
  EXPECT_TRUE(hebrew.right_to_left);
  const auto pointed = target_letters("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD");
  EXPECT_EQ(pointed.letters.size(), 4u);
  EXPECT_TRUE(pointed.right_to_left);
  EXPECT_EQ(target_letters("a\r\nb\u00A0c").letters, (std::vector<std::string>{"a", "b", "c"}));
}

// One continuous stroke is cut at the joins into the target's letters, a
// narrow letter where it is narrow, in either direction of writing. A
// letter whose first stroke is the upstroke (e, s) begins at the foot of
// the join; one that begins with a downstroke (n, i, m) high up the join,
// short of the next arch's top.
TEST(Letters, ContinuousInkIsCutAtTheJoinsIntoTheTargetsLetters) {
  const struct {
    std::vector<double> widths;
    std::string target;
    bool rtl;
  } cases[] = {
      {{60, 60, 60}, "nnn", false},
      {{60, 30, 60}, "nin", false},
      {{90, 60, 60, 60}, "mnnn", false},
      {{60, 60, 60}, "ese", false},
      {{60, 60, 60}, "\u05DE\u05DE\u05DE", true},
  };
  for (const auto& c : cases) {
    const LettersProposal p = propose_letters(arches(c.widths, c.rtl), c.target);
    EXPECT_TRUE(p.fallback.empty()) << c.target;
    std::vector<double> expected;
    double x = 0;
    for (const double w : c.widths) {
      expected.push_back(x);
      x += w;
    }
    const auto starts = starts_of(p.segmentation);
    ASSERT_EQ(starts.size(), expected.size()) << c.target;
    const auto letters = target_letters(c.target).letters;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (i == 0 || letters[i].size() != 1 || letters[i] == "e" || letters[i] == "s") {
        EXPECT_NEAR(starts[i], expected[i], 3) << c.target << " letter " << i;
      } else {
        EXPECT_GT(starts[i], expected[i] + c.widths[i] / 4) << c.target << " letter " << i;
        EXPECT_LT(starts[i], expected[i] + c.widths[i] / 2) << c.target << " letter " << i;
      }
    }
    EXPECT_EQ(response_length(p.segmentation), static_cast<int>(c.widths.size())) << c.target;
    expect_whole(p.segmentation);
  }
}

// A dot written after the word, over its second letter, joins that letter as
// a character that extends it; the response still counts three letters. A
// bar written right after a letter whose pen began at its far side (as an f
// or a t written from the top) stays with that letter, not the one before.
TEST(Letters, ADelayedStrokeJoinsTheLetterUnderIt) {
  auto samples = arches({60, 30, 60}, false);
  double t = samples.back().t;
  samples.push_back({75, 70, 0, t += 0.05});
  samples.push_back({75, 70, 200, t += 0.01});
  samples.push_back({76, 71, 200, t += 0.01});
  samples.push_back({76, 71, 0, t += 0.01});
  const Segmentation s = propose_letters(std::move(samples), "nin").segmentation;
  expect_whole(s);
  ASSERT_EQ(response_length(s), 3);
  const CharacterRange& dot = s.characters.back();
  ASSERT_TRUE(dot.extends.has_value());
  EXPECT_EQ(*dot.extends, 2);

  auto bar = arches({60}, false);
  t = bar.back().t;
  bar.push_back({120, 80, 0, t += 0.05});
  for (double u = 0; u <= 50; u += 1) bar.push_back({120 - u, 80 - 1.6 * u, 200, t += 0.01});  // down and back
  for (double u = 1; u <= 50; u += 1) bar.push_back({70 + u, 0, 200, t += 0.01});              // along the foot
  bar.push_back({120, 0, 0, t += 0.01});
  bar.push_back({72, 40, 0, t += 0.05});
  for (double u = 0; u <= 28; u += 1) bar.push_back({72 + u, 40, 200, t += 0.01});  // the bar, over the second letter
  bar.push_back({100, 40, 0, t += 0.01});
  const Segmentation b = propose_letters(std::move(bar), "nt").segmentation;
  expect_whole(b);
  EXPECT_EQ(response_length(b), 2);
  ASSERT_EQ(b.characters.size(), 2u);
  EXPECT_FALSE(b.characters.back().extends.has_value());
  EXPECT_EQ(b.ink_strokes(1).size(), 2u);  // the letter's stroke and its bar
}

// What the proposal cannot use falls back to the default proposal and says
// why; a target with more letters than the ink has places to cut gives one
// character a place.
TEST(Letters, TargetsItCannotUseFallBackAndSayWhy) {
  const auto samples = arches({60, 60});
  for (const char* target : {"", "  "}) {
    const LettersProposal p = propose_letters(samples, target);
    EXPECT_EQ(p.fallback, "the target has no letters");
    EXPECT_EQ(p.segmentation, create_default_characters(samples));
  }
  const LettersProposal air = propose_letters({{0, 0, 0, 0}, {1, 1, 0, 0.01}}, "ab");
  EXPECT_EQ(air.fallback, "the trial has no ink");
  const LettersProposal many = propose_letters(samples, "abcdefghij");
  EXPECT_TRUE(many.fallback.empty());
  EXPECT_LE(response_length(many.segmentation), 10);
  EXPECT_GE(response_length(many.segmentation), 2);
  expect_whole(many.segmentation);
}

namespace {

// Straight rising strokes of 50 units, 10 apart, each written alone.
std::vector<Sample> lines(int n) {
  std::vector<Sample> out;
  double t = 0;
  for (int k = 0; k < n; ++k) {
    out.push_back({60.0 * k, 0, 0, t += 0.05});
    for (int i = 0; i <= 50; ++i) out.push_back({60.0 * k + i, 0.8 * i, 200, t += 0.01});
  }
  out.push_back({60.0 * n, 0, 0, t += 0.05});
  return out;
}

}  // namespace

// Each boundary says how sure it is: the one pen lift between two strokes
// for two letters is sure; with three equal strokes for two letters,
// either lift would do.
TEST(Letters, ABoundaryWithAnEqualAlternativeIsUnsure) {
  const LettersProposal clear = propose_letters(lines(2), "nn");
  ASSERT_EQ(clear.certainty.size(), 2u);
  EXPECT_EQ(clear.certainty[0], 1.0);
  EXPECT_EQ(clear.certainty[1], 1.0);
  const LettersProposal even = propose_letters(lines(3), "nn");
  ASSERT_EQ(even.certainty.size(), 2u);
  EXPECT_LT(even.certainty[1], unsure_below);
}

// A long trial (a scribble of 600 arches) is cut without looking at every
// pair of its places: the proposal stays whole and within the target.
TEST(Letters, ALongTrialIsCutWithinBounds) {
  const LettersProposal p = propose_letters(arches(std::vector<double>(600, 20.0)), "abc");
  EXPECT_TRUE(p.fallback.empty());
  EXPECT_EQ(response_length(p.segmentation), 3);
  expect_whole(p.segmentation);
}

// A paragraph's worth of joined letters (2,000 arches for 2,000 e's, which
// begin at the foot of the join) is searched in a band around each letter's
// share of the ink and still finds every join; a target whose widths are
// all wrong for the ink (an m where each arch is narrow, an i where it is
// wide) still gets a letter for each.
TEST(Letters, AParagraphIsCutAtEveryJoin) {
  std::vector<double> widths(2000, 20.0);
  const LettersProposal p = propose_letters(arches(widths), std::string(2000, 'e'));
  ASSERT_TRUE(p.fallback.empty()) << p.fallback;
  expect_whole(p.segmentation);
  const std::vector<double> starts = starts_of(p.segmentation);
  ASSERT_EQ(starts.size(), 2000u);
  int off = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) off += std::abs(starts[k] - 20.0 * static_cast<double>(k)) > 3;
  EXPECT_EQ(off, 0);

  for (std::size_t k = 0; k < widths.size(); k += 2) widths[k] = 60;
  std::string target;
  for (std::size_t k = 0; k < widths.size(); ++k) target += k % 2 ? 'm' : 'i';
  const LettersProposal skewed = propose_letters(arches(widths), target);
  ASSERT_TRUE(skewed.fallback.empty()) << skewed.fallback;
  expect_whole(skewed.segmentation);
  EXPECT_EQ(response_length(skewed.segmentation), 2000);
}

// Generated joined-up words (the corpus generator connects letters through
// a slow lowest point, lifting only for ascender bars): the letters proposal
// finds as many characters as each word has letters, the default far fewer.
TEST(Letters, GeneratedJoinedWordsGetOneCharacterALetter) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 12;
  glyphora::corpus::write_raw_session(dir.str(), options);
  int letters = 0, proposed = 0, grouped = 0;
  for (const auto& trial : glyphora::rawsession::load_session(dir.str()).trials()) {
    const int n = static_cast<int>(target_letters(trial->stimulus).letters.size());
    const Segmentation s = propose_letters(trial->samples, trial->stimulus).segmentation;
    expect_whole(s);
    EXPECT_EQ(response_length(s), n) << trial->stimulus;
    letters += n;
    proposed += response_length(s);
    grouped += response_length(create_default_characters(trial->samples));
  }
  EXPECT_EQ(proposed, letters);
  EXPECT_LT(grouped, letters / 2);
}

// A lab's join convention moves the cuts inside continuous ink: at the foot
// of the join, cuts lie at lowest points of the ink; at its top, more lie
// at highest points.
TEST(Letters, TheJoinConventionMovesTheCutsInsideInk) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 20;
  glyphora::corpus::write_raw_session(dir.str(), options);
  std::map<JoinConvention, std::pair<int, int>> lows_and_highs;  // cuts at a lowest, at a highest point
  for (const auto& trial : glyphora::rawsession::load_session(dir.str()).trials())
    for (const auto join : {JoinConvention::foot, JoinConvention::top}) {
      const Segmentation s =
          propose_letters(trial->samples, trial->stimulus, default_max_within_char_overlap, {nullptr, join})
              .segmentation;
      expect_whole(s);
      for (std::size_t k = 1; k < s.strokes.size(); ++k) {
        // A cut inside ink: an ink stroke right after another.
        if (!s.strokes[k].on_paper || !s.strokes[k - 1].on_paper) continue;
        const std::size_t i = s.strokes[k].begin;
        if (i < 3 || i + 3 >= s.samples.size()) continue;
        const auto y = [&](std::size_t j) { return s.samples[j].y; };
        auto& [lows, highs] = lows_and_highs[join];
        lows += y(i) <= std::min(y(i - 3), y(i + 3));
        highs += y(i) >= std::max(y(i - 3), y(i + 3));
      }
    }
  const auto [foot_lows, foot_highs] = lows_and_highs[JoinConvention::foot];
  const auto [top_lows, top_highs] = lows_and_highs[JoinConvention::top];
  EXPECT_GT(foot_lows, top_lows);
  EXPECT_GT(top_highs, foot_highs);
  EXPECT_GT(foot_lows, 20);
  EXPECT_EQ(join_convention_named("top"), JoinConvention::top);
  EXPECT_EQ(name(JoinConvention::by_letter), "letter");
  EXPECT_FALSE(join_convention_named("middle"));
}
