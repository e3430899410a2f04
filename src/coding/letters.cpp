#include "coding/letters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>

#include "coding/letters_model.hpp"
#include "common/error.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"

namespace glyphora::coding {

namespace {

// --- the model's parameters ---------------------------------------------------------------
// Hand-set. Widths are a letter's usual share of a word in joined-up
// writing, relative to an "n", and which letters rise or fall, from the
// proportions of school cursive models. The costs and shape fractions were
// chosen by trying a few round values each against labelled real words of
// many writers and of one writer, and keeping those good on both; no
// statistic of those words is kept here.

// The letter's base when it is a Latin letter or sign of ASCII, with or
// without marks written after it (e and a combining acute); 0 otherwise.
char ascii_base(const std::string& letter) {
  return !letter.empty() && static_cast<unsigned char>(letter[0]) < 0x80 ? letter[0] : '\0';
}

double relative_width(const std::string& letter) {
  const char base = ascii_base(letter);
  if (!base) return 1.0;  // other scripts: every letter alike
  switch (base) {
    case 'm':
      return 1.6;
    case 'w':
      return 1.5;
    case 'M':
    case 'W':
      return 1.9;
    case 'i':
    case 'l':
    case 'j':
    case 'I':
      return 0.5;
    case 't':
    case 'f':
      return 0.6;
    case 'r':
    case 'c':
    case 'e':
    case 's':
      return 0.8;
    case 'o':
    case 'b':
    case 'x':
    case 'z':
    case 'v':
      return 0.9;
    case '.':
    case ',':
    case '\'':
    case '-':
    case ':':
    case ';':
    case '!':
      return 0.3;
    default:
      break;
  }
  if (base >= 'A' && base <= 'Z') return 1.3;
  return 1.0;
}

// Whether a letter rises above the body of the writing (an ascender or a
// capital) or falls below it, in the usual shapes of Latin cursive.
bool rises(const std::string& letter) {
  const char c = ascii_base(letter);
  if (!c) return false;
  return std::string_view("bdfhklt").find(c) != std::string_view::npos || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}
bool falls(const std::string& letter) {
  const char c = ascii_base(letter);
  return c && std::string_view("fgjpqyz").find(c) != std::string_view::npos;
}

// Where in the connecting stroke before it a letter begins. Letters whose
// first stroke is that upstroke itself (the loops of e, l, h, k, b, f, the
// t and the s) begin at its foot; letters that begin with a downstroke or a
// curve from the top of the join (n, m, i, u, r, o, a, ...) begin high up
// it. Other scripts: at the foot.
bool begins_at_foot(const std::string& letter) {
  const char c = ascii_base(letter);
  return !c || std::string_view("ehklbfts").find(c) != std::string_view::npos;
}

// Costs of the dynamic programme, in units of one letter's width cost.
constexpr double width_weight = 2.0;  // on the squared log of a letter's width over its expected width
constexpr double slow_cost = 0.8;     // a cut at a minimum of the pen's speed
// A cut in a join (a valley, the point `rise_share` up from it, or a top):
// where the letter that begins usually begins, next to it, or at the far end.
constexpr double usual_cut_cost = 0.3;
constexpr double between_cut_cost = 0.45;
constexpr double unusual_cut_cost = 0.6;
constexpr double rise_share = 0.65;         // how far up it
constexpr std::size_t max_candidates = 48;  // places to cut looked at, a letter
constexpr std::size_t max_span = 3 * max_candidates;
// Above this many letters times places, the programme searches a band of
// places around each letter's expected end: a word is never banded.
constexpr std::size_t banded_above = std::size_t{1} << 20;
// The band's half-width in places: many letters' worth on either side.
std::size_t banded_half_width(std::size_t places, std::size_t letters) {
  const auto per_letter =
      static_cast<std::size_t>(std::ceil(static_cast<double>(places) / static_cast<double>(letters)));
  return std::max<std::size_t>(64, 16 * per_letter);
}
constexpr double unused_lift_cost = 0.75;  // a pen lift left inside a letter (a used one saves it)
constexpr double zone_cost = 1.5;          // a rise or fall of the letter missing from its ink, or one it has not
// Shapes, as fractions of the body's height (h: the word's 10th to 90th
// percentile of height; body: its 25th to 75th).
constexpr double width_slack = 0.15;  // of h, added to both widths before their ratio
constexpr double valley_depth = 0.1;  // of h: the rise on both sides that makes a valley or a top
constexpr double slow_share = 0.4;    // of the stroke's median speed: a minimum that slow is a candidate
constexpr double zone_margin = 0.8;   // of the body: how far above or below it ink must go to rise or fall

// --- the ink ------------------------------------------------------------------------------

enum class CutKind { lift, valley, peak, slow, rise };

struct Candidate {
  std::size_t sample;  // the first sample of the letter the cut begins
  double x;            // in the direction of writing
  CutKind kind;
};

// The heights of the ink's samples, sorted, for the quantiles below.
std::vector<double> ink_heights(const std::vector<Sample>& samples, const std::vector<StrokeRange>& strokes) {
  std::vector<double> ys;
  for (const auto& st : strokes)
    if (st.on_paper)
      for (std::size_t i = st.begin; i < st.end; ++i) ys.push_back(samples[i].y);
  std::sort(ys.begin(), ys.end());
  return ys;
}

// The word's height: the 10th to 90th percentile of its ink's heights.
double word_height(const std::vector<double>& sorted_ys) {
  return std::max(stats::quantile(sorted_ys, 0.9) - stats::quantile(sorted_ys, 0.1), 1e-9);
}

// The places inside one stroke where a letter may begin: the lowest points
// of connecting strokes (valleys with a rise of `valley_depth` h on both
// sides), the tops of strokes (where letters joined at their top, as after
// an o, meet the next), points on the way up from a valley to the next top,
// and elsewhere minima of the pen's speed; never within two samples of the
// stroke's ends. `h` is the word's height.
std::vector<std::pair<std::size_t, CutKind>> in_stroke_candidates(const std::vector<Sample>& samples, StrokeRange st,
                                                                  double h) {
  std::vector<std::pair<std::size_t, CutKind>> out;
  const std::size_t n = st.size();
  if (n < 5) return out;
  // Smoothed height and speed over five samples.
  std::vector<double> y(n), speed(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    double sum = 0;
    int count = 0;
    for (std::size_t j = k >= 2 ? k - 2 : 0; j <= std::min(n - 1, k + 2); ++j, ++count) sum += samples[st.begin + j].y;
    y[k] = sum / count;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const Sample& a = samples[st.begin + k - 1];
    const Sample& b = samples[st.begin + k + 1];
    const double dt = b.t - a.t;
    speed[k] = dt > 0 ? std::hypot(b.x - a.x, b.y - a.y) / dt : 0;
  }
  const double typical = stats::median(std::vector<double>(speed.begin() + 1, speed.end() - 1));
  // The highest point before and after each sample, for the valleys' rise.
  std::vector<double> before(n), after(n);
  for (std::size_t k = 0; k < n; ++k) before[k] = std::max(k ? before[k - 1] : y[0], y[k]);
  for (std::size_t k = n; k-- > 0;) after[k] = std::max(k + 1 < n ? after[k + 1] : y[n - 1], y[k]);
  std::vector<double> lowest_before(n), lowest_after(n);
  for (std::size_t k = 0; k < n; ++k) lowest_before[k] = std::min(k ? lowest_before[k - 1] : y[0], y[k]);
  for (std::size_t k = n; k-- > 0;) lowest_after[k] = std::min(k + 1 < n ? lowest_after[k + 1] : y[n - 1], y[k]);
  for (std::size_t k = 2; k + 2 < n; ++k) {
    const bool low = y[k] <= y[k - 1] && y[k] < y[k + 1];
    if (low && std::min(before[k], after[k]) - y[k] >= valley_depth * h) {
      out.emplace_back(st.begin + k, CutKind::valley);
      continue;
    }
    const bool high = y[k] >= y[k - 1] && y[k] > y[k + 1];
    if (high && y[k] - std::max(lowest_before[k], lowest_after[k]) >= valley_depth * h) {
      out.emplace_back(st.begin + k, CutKind::peak);
      continue;
    }
    const bool slow = speed[k] <= speed[k - 1] && speed[k] < speed[k + 1] && speed[k] < slow_share * typical;
    if (slow) out.emplace_back(st.begin + k, CutKind::slow);
  }
  // Along each rise from a valley to the next top (a connecting stroke),
  // `rise_share` of the way up: where labellers who cut neither at the
  // bottom nor at the top of a join put the boundary.
  std::vector<std::pair<std::size_t, CutKind>> mids;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].second != CutKind::valley) continue;
    for (std::size_t j = i + 1; j < out.size(); ++j)
      if (out[j].second == CutKind::peak) {
        const auto way = static_cast<double>(out[j].first - out[i].first);
        mids.emplace_back(out[i].first + static_cast<std::size_t>(rise_share * way), CutKind::rise);
        break;
      } else if (out[j].second == CutKind::valley)
        break;
  }
  out.insert(out.end(), mids.begin(), mids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

}  // namespace

TargetLetters target_letters(std::string_view target) {
  TargetLetters out;
  for (std::string& letter : text::letters_of(target)) {
    // Blanks between words (CR LF is one letter, as is a no-break space).
    if (text::trim(letter).empty() || letter == "\xC2\xA0") continue;
    // U+0590 to U+05FF: the Hebrew block, lead bytes D6 and D7, pointed
    // or not.
    const auto lead = static_cast<unsigned char>(letter[0]);
    if (letter.size() >= 2 && (lead == 0xD6 || lead == 0xD7)) out.right_to_left = true;
    out.letters.push_back(std::move(letter));
  }
  return out;
}

namespace {

// The trial's ink as the proposal sees it: its strokes, the main ink in
// time order and the strokes written back over the word, the word's scale
// and body, and its extent along the writing.
struct WordInk {
  std::vector<StrokeRange> strokes;
  std::vector<std::size_t> main;
  std::vector<bool> delayed;
  double h = 0, base_line = 0, top_line = 0, body = 0;
  double start = 0, end = 0;
};

// Absent when the trial has no ink.
std::optional<WordInk> word_ink(const std::vector<Sample>& samples, double dir) {
  WordInk w;
  w.strokes = split_into_strokes(samples);
  const std::vector<StrokeRange>& strokes = w.strokes;
  std::vector<std::size_t> ink;
  for (std::size_t s = 0; s < strokes.size(); ++s)
    if (strokes[s].on_paper && !strokes[s].empty()) ink.push_back(s);
  if (ink.empty()) return std::nullopt;

  // The word's scale, and the body of the writing: between its baseline and
  // the top of its small letters.
  const std::vector<double> ys = ink_heights(samples, strokes);
  w.h = word_height(ys);
  w.base_line = stats::quantile(ys, 0.25);
  w.top_line = stats::quantile(ys, 0.75);
  w.body = std::max(w.top_line - w.base_line, 1e-9);

  // Strokes written back over the word are delayed (dots, crossings,
  // accents): they join the letter under them afterwards.
  w.delayed.assign(strokes.size(), false);
  double reach = -std::numeric_limits<double>::infinity();  // the furthest the main ink has gone
  for (const std::size_t s : ink) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = strokes[s].begin; i < strokes[s].end; ++i) {
      lo = std::min(lo, dir * samples[i].x);
      hi = std::max(hi, dir * samples[i].x);
    }
    const double centre = (lo + hi) / 2;
    if (!w.main.empty() && centre < reach - 0.3 * w.h && hi - lo < 1.5 * w.h) {
      w.delayed[s] = true;
      continue;
    }
    w.main.push_back(s);
    reach = std::max(reach, hi);
  }

  // The word's extent along the writing.
  w.start = std::numeric_limits<double>::infinity();
  w.end = -w.start;
  for (const std::size_t s : w.main)
    for (std::size_t i = strokes[s].begin; i < strokes[s].end; ++i) {
      w.start = std::min(w.start, dir * samples[i].x);
      w.end = std::max(w.end, dir * samples[i].x);
    }
  return w;
}

// The places to cut along the main ink, in time order. A long trial may
// offer thousands: the programme looks at no more than `max_candidates` a
// letter, the surest kinds first.
std::vector<Candidate> places_to_cut(const std::vector<Sample>& samples, const WordInk& w, double dir,
                                     std::size_t n_letters) {
  std::vector<Candidate> candidates;
  for (std::size_t m = 0; m < w.main.size(); ++m) {
    const StrokeRange& st = w.strokes[w.main[m]];
    if (m > 0) candidates.push_back({st.begin, dir * samples[st.begin].x, CutKind::lift});
    for (const auto& [sample, kind] : in_stroke_candidates(samples, st, w.h))
      candidates.push_back({sample, dir * samples[sample].x, kind});
  }
  const std::size_t cap = max_candidates * n_letters;
  if (candidates.size() <= cap) return candidates;
  auto rank = [](CutKind k) { return k == CutKind::lift ? 0 : k == CutKind::slow ? 2 : 1; };
  std::vector<Candidate> kept;
  for (int r = 0; r <= 2 && kept.size() < cap; ++r) {
    std::vector<Candidate> level;
    for (const auto& c : candidates)
      if (rank(c.kind) == r) level.push_back(c);
    const std::size_t room = cap - kept.size();
    if (level.size() <= room) {
      kept.insert(kept.end(), level.begin(), level.end());
    } else {
      for (std::size_t i = 0; i < room; ++i) kept.push_back(level[i * level.size() / room]);  // evenly spaced
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.sample < b.sample; });
  return kept;
}

// Each of the `n_letters` letters' expected width along the writing; with
// fewer places to cut than letters, the last takes the rest.
std::vector<double> expected_widths(const std::vector<std::string>& letters, std::size_t n_letters, double width) {
  double total = 0;
  for (const auto& l : letters) total += relative_width(l);
  std::vector<double> expected(n_letters);
  for (std::size_t k = 0; k < n_letters; ++k)
    expected[k] = relative_width(letters[std::min(k, letters.size() - 1)]) / total * width;
  if (n_letters < letters.size()) {
    // Fewer places to cut than letters: every candidate is a boundary.
    double rest = 0;
    for (std::size_t k = n_letters - 1; k < letters.size(); ++k) rest += relative_width(letters[k]);
    expected[n_letters - 1] = rest / total * width;
  }
  return expected;
}

// The extent along the writing and in height of the ink between two
// points: the pieces between neighbouring points, united over a range
// through a sparse table (memory grows as C log C, not C squared).
class InkExtents {
 public:
  struct Box {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, bottom = lo, top = -lo;
    Box operator|(const Box& o) const {
      return {std::min(lo, o.lo), std::max(hi, o.hi), std::min(bottom, o.bottom), std::max(top, o.top)};
    }
  };
  // `at[p]`: where point p begins in the main ink's `path` of samples.
  InkExtents(const std::vector<Sample>& samples, const std::vector<std::size_t>& path,
             const std::vector<std::size_t>& at, double dir) {
    const std::size_t pieces = at.size() - 1;  // piece i: points i to i+1
    table_.assign(1, std::vector<Box>(pieces));
    for (std::size_t i = 0; i < pieces; ++i)
      for (std::size_t j = at[i]; j < at[i + 1]; ++j) {
        const Sample& p = samples[path[j]];
        table_[0][i] = table_[0][i] | Box{dir * p.x, dir * p.x, p.y, p.y};
      }
    for (std::size_t w = 1; 2 * w <= pieces; w *= 2) {
      const auto& below = table_.back();
      std::vector<Box> level(pieces + 1 - 2 * w);
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = below[i] | below[i + w];
      table_.push_back(std::move(level));
    }
  }
  Box operator()(std::size_t a, std::size_t b) const {  // points a < b: pieces a .. b-1
    std::size_t l = 0;
    while ((std::size_t{2} << l) <= b - a) ++l;
    return table_[l][a] | table_[l][b - (std::size_t{1} << l)];
  }

 private:
  std::vector<std::vector<Box>> table_;
};

// --- a learned model's features -------------------------------------------------------------

// The features of one place to cut, for a model: the ink around it (what
// kind of place, its height in the body, the pen's speed, turning and
// direction there, where it lies in its join and how long the join is, the
// pen lift's gap, the ink before and after it), the letters on either
// side of it (from the target), and how far the place lies from where the
// letter would begin if every letter took its usual width. Missing values
// are NaN.
const std::vector<std::string> feature_names = {
    "kind",       "height",       "speed",       "turning",     "rising",        "forward",    "lift_gap",
    "lift_time",  "join_place",   "join_length", "from_stroke", "to_stroke_end", "gap_before", "gap_after",
    "word_place", "letter_index", "letters",     "prev_letter", "next_letter",   "prev_rises", "prev_falls",
    "prev_foot",  "next_rises",   "next_falls",  "next_foot",   "prev_width",    "next_width", "expected_place", "place_error"};
constexpr std::size_t n_ink_features = 15;
constexpr std::size_t word_place_feature = 14, expected_place_feature = n_ink_features + 12,
                      place_error_feature = n_ink_features + 13;

constexpr float missing = std::numeric_limits<float>::quiet_NaN();

// The path length of the ink from sample a to sample b (a <= b) along one stroke.
double path_between(const std::vector<Sample>& samples, std::size_t a, std::size_t b) {
  double d = 0;
  for (std::size_t i = a; i + 1 <= b && i + 1 < samples.size(); ++i)
    d += std::hypot(samples[i + 1].x - samples[i].x, samples[i + 1].y - samples[i].y);
  return d;
}

// The ink features of every place to cut, in the candidates' order.
std::vector<std::array<float, n_ink_features>> ink_features(const std::vector<Sample>& samples, const WordInk& w,
                                                            const std::vector<Candidate>& candidates, double dir) {
  std::vector<std::array<float, n_ink_features>> out(candidates.size());
  const double h = std::max(w.h, 1e-9), width = std::max(w.end - w.start, 1e-9);
  // The stroke of each sample of the main ink, and the main ink's median speed.
  std::vector<std::size_t> stroke_of(samples.size(), 0);
  std::vector<double> speeds;
  for (const std::size_t s : w.main)
    for (std::size_t i = w.strokes[s].begin; i < w.strokes[s].end; ++i) {
      stroke_of[i] = s;
      if (i > w.strokes[s].begin && i + 1 < w.strokes[s].end) {
        const double dt = samples[i + 1].t - samples[i - 1].t;
        if (dt > 0)
          speeds.push_back(std::hypot(samples[i + 1].x - samples[i - 1].x, samples[i + 1].y - samples[i - 1].y) / dt);
      }
    }
  const double typical = speeds.empty() ? 0.0 : stats::median(speeds);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const Candidate& cand = candidates[c];
    const std::size_t i = cand.sample;
    const StrokeRange& st = w.strokes[stroke_of[i]];
    auto& f = out[c];
    f.fill(missing);
    f[0] = static_cast<float>(cand.kind);
    f[1] = static_cast<float>((samples[i].y - w.base_line) / w.body);
    if (i > st.begin && i + 1 < st.end && typical > 0) {
      const double dt = samples[i + 1].t - samples[i - 1].t;
      if (dt > 0)
        f[2] = static_cast<float>(std::hypot(samples[i + 1].x - samples[i - 1].x, samples[i + 1].y - samples[i - 1].y) /
                                  dt / typical);
    }
    // Turning and direction over two samples on either side.
    if (i >= st.begin + 2 && i + 2 < st.end) {
      const double ax = samples[i].x - samples[i - 2].x, ay = samples[i].y - samples[i - 2].y;
      const double bx = samples[i + 2].x - samples[i].x, by = samples[i + 2].y - samples[i].y;
      const double nb = std::hypot(bx, by);
      if (std::hypot(ax, ay) > 0 && nb > 0) {
        f[3] = static_cast<float>(std::abs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) * 180 / std::numbers::pi);
        f[4] = static_cast<float>(by / nb);
        f[5] = static_cast<float>(dir * bx / nb);
      }
    }
    if (cand.kind == CutKind::lift && i > 0) {
      // The pen's way in the air from the ink before.
      std::size_t last_ink = i;
      while (last_ink > 0 && samples[last_ink - 1].z <= 0) --last_ink;
      if (last_ink > 0) {
        const Sample& a = samples[last_ink - 1];
        f[6] = static_cast<float>(std::hypot(samples[i].x - a.x, samples[i].y - a.y) / h);
        f[7] = static_cast<float>(samples[i].t - a.t);
      }
    }
    // The join: from the valley at or before it to the next top, in this stroke.
    std::optional<std::size_t> valley, top;
    for (std::size_t k = c + 1; k-- > 0;)
      if (candidates[k].kind == CutKind::valley && stroke_of[candidates[k].sample] == stroke_of[i]) {
        valley = candidates[k].sample;
        break;
      } else if (candidates[k].kind == CutKind::peak && k != c) {
        break;
      }
    for (std::size_t k = c; k < candidates.size(); ++k)
      if (candidates[k].kind == CutKind::peak && stroke_of[candidates[k].sample] == stroke_of[i]) {
        top = candidates[k].sample;
        break;
      }
    if (valley && top && *top > *valley) {
      f[8] = static_cast<float>((static_cast<double>(i) - static_cast<double>(*valley)) /
                                static_cast<double>(*top - *valley));
      f[9] = static_cast<float>(path_between(samples, *valley, *top) / h);
    }
    f[10] = static_cast<float>(path_between(samples, st.begin, i) / h);
    f[11] = static_cast<float>(path_between(samples, i, st.end - 1) / h);
    f[12] = static_cast<float>((cand.x - (c > 0 ? candidates[c - 1].x : w.start)) / h);
    f[13] = static_cast<float>(((c + 1 < candidates.size() ? candidates[c + 1].x : w.end) - cand.x) / h);
    f[14] = static_cast<float>((cand.x - w.start) / width);
  }
  return out;
}

// The letter features: the letters before and after the place (the letter
// k - 1 and the letter k that begins there), their shapes and widths.
void add_letter_features(const std::vector<std::string>& letters, std::size_t k, float* f) {
  const auto code = [](const std::string& l) {
    return l.empty() ? missing : static_cast<float>(ascii_base(l) ? ascii_base(l) : -1);
  };
  const std::string& prev = letters[std::min(k - 1, letters.size() - 1)];
  const std::string& next = letters[std::min(k, letters.size() - 1)];
  f[0] = static_cast<float>(k);
  f[1] = static_cast<float>(letters.size());
  f[2] = code(prev);
  f[3] = code(next);
  f[4] = rises(prev);
  f[5] = falls(prev);
  f[6] = begins_at_foot(prev);
  f[7] = rises(next);
  f[8] = falls(next);
  f[9] = begins_at_foot(next);
  f[10] = static_cast<float>(relative_width(prev));
  f[11] = static_cast<float>(relative_width(next));
  // Where the letter would begin if every letter took its usual width.
  double before = 0, all = 0;
  for (std::size_t j = 0; j < letters.size(); ++j) (j < k ? before : all) += relative_width(letters[j]);
  all += before;
  f[12] = static_cast<float>(all > 0 ? before / all : 0.0);
}

// A place's row: its ink features beside the letters' (already in row).
void fill_row(const std::array<float, n_ink_features>& ink, std::vector<float>& row) {
  std::copy(ink.begin(), ink.end(), row.begin());
  row[place_error_feature] = row[word_place_feature] - row[expected_place_feature];
}

// The dynamic programme over points 0 (the start), 1..C (the candidates)
// and C+1 (the end): which candidates the letters begin at, and how sure
// each boundary is.
class Programme {
 public:
  Programme(const std::vector<Sample>& samples, const WordInk& w, const std::vector<Candidate>& candidates,
            const std::vector<std::string>& letters, std::vector<double> expected, double dir,
            const LettersOptions& options)
      : samples_(samples),
        w_(w),
        candidates_(candidates),
        letters_(letters),
        expected_(std::move(expected)),
        n_letters_(expected_.size()),
        c_count_(candidates.size()),
        n_points_(c_count_ + 2) {
    // The main ink in order, and where each point begins in it.
    for (const std::size_t s : w.main)
      for (std::size_t i = w.strokes[s].begin; i < w.strokes[s].end; ++i) path_.push_back(i);
    at_.assign(c_count_ + 2, 0);
    at_[c_count_ + 1] = path_.size();
    for (std::size_t p = 1, j = 0; p <= c_count_; ++p) {
      while (j < path_.size() && path_[j] < candidates[p - 1].sample) ++j;
      at_[p] = j;
    }
    extents_.emplace(samples, path_, at_, dir);
    for (const auto& l : letters) {  // each letter's shape, looked up once
      at_foot_.push_back(options.join == JoinConvention::by_letter ? begins_at_foot(l)
                                                                   : options.join == JoinConvention::foot);
      at_top_.push_back(options.join == JoinConvention::top);
      up_.push_back(rises(l));
      down_.push_back(falls(l));
    }
    lo_.assign(n_letters_, 0);
    hi_.assign(n_letters_, 0);
    if (options.model) score_cuts(*options.model, dir);
  }

  // The candidate points where letters 1.. begin; absent when the ink
  // offers no way to cut it into the letters.
  std::optional<std::vector<std::size_t>> solve() {
    std::size_t half_width = banded_half_width(c_count_, n_letters_);
    plan(half_width);
    // A band that leaves no way through (a letter far wider than its share)
    // is widened; past the whole range the ink cannot be cut so.
    while (!forwards()) {
      if (!banded() || half_width >= n_points_) return std::nullopt;
      half_width *= 4;
      plan(half_width);
    }
    std::vector<std::size_t> chosen;
    for (std::size_t k = n_letters_ - 1, p = c_count_ + 1; k > 0; --k) {
      p = from_[k][p - lo_[k]];
      chosen.push_back(p);
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
  }

  // How sure each chosen boundary is: the least extra cost of the best
  // word with that boundary elsewhere (the other letters chosen anew);
  // elsewhere is at least half the narrower neighbour's width away, not
  // another point of the same join. after[p - lo[k]]: the least cost of
  // letters k+1.. when letter k ends at p, one letter at a time backwards.
  std::vector<double> certainty(const std::vector<std::size_t>& chosen) const {
    const double optimum = best_[n_letters_ - 1][0];
    std::vector<double> sure(n_letters_ > 0 ? n_letters_ - 1 : 0, 1.0);
    std::vector<double> after_next(1, 0.0), after;  // for the last letter: ends at the end, nothing after
    for (std::size_t k = n_letters_ - 1; k-- > 0;) {
      after.assign(hi_[k] - lo_[k] + 1, inf);
      for (std::size_t p = lo_[k]; p <= hi_[k]; ++p) {
        const std::size_t q0 = std::max(lo_[k + 1], p + 1), q1 = std::min(hi_[k + 1], p + span_);
        double& a = after[p - lo_[k]];
        for (std::size_t q = q0; q <= q1; ++q) {
          const double rest = after_next[q - lo_[k + 1]];
          if (rest == inf) continue;
          a = std::min(a, width_cost(k + 1, p, q) + cut_cost(k + 2, q) + rest);
        }
      }
      double other = inf;
      const double apart = 0.5 * std::min(expected_[k], expected_[k + 1]);
      for (std::size_t q = std::max<std::size_t>(lo_[k], 1); q <= std::min(hi_[k], c_count_); ++q) {
        const double b = best_[k][q - lo_[k]], a = after[q - lo_[k]];
        if (std::abs(candidates_[q - 1].x - candidates_[chosen[k] - 1].x) >= apart && b < inf && a < inf)
          other = std::min(other, b + a);
      }
      sure[k] = other == inf ? 1.0 : 1.0 - std::exp(-(other - optimum));
      std::swap(after_next, after);
    }
    return sure;
  }

 private:
  static constexpr double inf = std::numeric_limits<double>::infinity();

  bool banded() const { return n_letters_ * n_points_ > banded_above; }

  // The cost of letter k beginning at point p: inside a join, the place
  // where that letter usually begins costs least.
  double cut_cost(std::size_t k, std::size_t p) const {
    if (p == 0 || p == c_count_ + 1) return 0.0;
    if (!learned_.empty()) return learned_[std::min(k, n_letters_ - 1) * c_count_ + (p - 1)];
    const std::size_t l = std::min(k, letters_.size() - 1);
    const bool foot = at_foot_[l], top = at_top_[l];
    switch (candidates_[p - 1].kind) {
      case CutKind::lift:
        return -unused_lift_cost;  // a used lift saves its cost
      case CutKind::valley:
        return foot ? usual_cut_cost : unusual_cut_cost;
      case CutKind::peak:
        return top ? usual_cut_cost : foot ? unusual_cut_cost : between_cut_cost;
      case CutKind::rise:
        return foot || top ? between_cut_cost : usual_cut_cost;
      case CutKind::slow:
        return slow_cost;
    }
    return 0.0;
  }

  // The cost of letter k spanning points a to b: its width against the
  // expected, and its rise and fall against its letter's.
  double width_cost(std::size_t k, std::size_t a, std::size_t b) const {
    const double delta = width_slack * w_.h;
    const InkExtents::Box box = (*extents_)(a, b);
    const double actual = box.hi > box.lo ? box.hi - box.lo : 0.0;
    const double r = std::log((actual + delta) / (expected_[k] + delta));
    double cost = width_weight * r * r;
    const std::size_t l = std::min(k, letters_.size() - 1);
    if (box.top > box.bottom) {
      const bool above = box.top > w_.top_line + zone_margin * w_.body;
      const bool below = box.bottom < w_.base_line - zone_margin * w_.body;
      if (above != static_cast<bool>(up_[l])) cost += zone_cost;
      if (below != static_cast<bool>(down_[l])) cost += zone_cost;
    }
    return cost;
  }

  // Which points letter k may end at, [lo[k], hi[k]], and how many places
  // back it may begin. A word is searched whole. A long trial (a paragraph
  // copied) is searched in a band around where each letter's share of the
  // ink ends (its expected width's share of the ink's length), so time and
  // memory grow with the letters, not with letters times places.
  void plan(std::size_t half_width) {
    // Each point's distance along the main ink (pen lifts add nothing).
    std::vector<double> along(n_points_, 0.0);
    if (banded()) {
      std::vector<double> run(path_.size() + 1, 0.0);
      for (std::size_t j = 1; j < path_.size(); ++j) {
        const Sample& a = samples_[path_[j - 1]];
        const Sample& b = samples_[path_[j]];
        run[j] = run[j - 1] + (path_[j] == path_[j - 1] + 1 ? std::hypot(b.x - a.x, b.y - a.y) : 0.0);
      }
      run[path_.size()] = path_.empty() ? 0.0 : run[path_.size() - 1];
      for (std::size_t p = 0; p < n_points_; ++p) along[p] = run[at_[p]];
      const double per_letter = static_cast<double>(c_count_) / static_cast<double>(n_letters_);
      span_ = std::min(max_span, std::max<std::size_t>(32, static_cast<std::size_t>(8 * std::ceil(per_letter))));
    }
    double share = 0, all = 0;
    for (const double e : expected_) all += e;
    if (!(all > 0)) all = 1;
    for (std::size_t k = 0; k < n_letters_; ++k) {
      // Every letter takes at least one place, before and after it.
      const std::size_t first = k + 1, last = c_count_ + 1 - (n_letters_ - 1 - k);
      if (k + 1 == n_letters_) {
        lo_[k] = hi_[k] = c_count_ + 1;
        continue;
      }
      if (!banded()) {
        lo_[k] = first;
        hi_[k] = last;
        continue;
      }
      share += expected_[k];
      const double goal = share / all * along[n_points_ - 1];
      const auto centre = static_cast<std::size_t>(std::lower_bound(along.begin(), along.end(), goal) - along.begin());
      const std::size_t a = centre > half_width ? centre - half_width : 0, b = centre + half_width;
      lo_[k] = std::clamp(a, first, last);
      hi_[k] = std::clamp(b, first, last);
    }
  }

  // best[k][p - lo[k]]: the least cost of letters 0..k with letter k ending
  // at point p; from: where that letter began. True when the end is reached.
  bool forwards() {
    best_.assign(n_letters_, {});
    from_.assign(n_letters_, {});
    for (std::size_t k = 0; k < n_letters_; ++k) {
      best_[k].assign(hi_[k] - lo_[k] + 1, inf);
      from_[k].assign(hi_[k] - lo_[k] + 1, 0);
      for (std::size_t p = lo_[k]; p <= hi_[k]; ++p) {
        const double cut = cut_cost(k + 1, p);
        double& b = best_[k][p - lo_[k]];
        if (k == 0) {
          if (p <= span_ || !banded()) b = width_cost(0, 0, p) + cut;
          continue;
        }
        // A letter spans at most `span` places (far more than any does).
        const std::size_t q0 = std::max({lo_[k - 1], p > span_ ? p - span_ : std::size_t{0}});
        const std::size_t q1 = std::min(hi_[k - 1] + 1, p);
        for (std::size_t q = q0; q < q1; ++q) {
          const double before = best_[k - 1][q - lo_[k - 1]];
          if (before == inf) continue;
          const double c = before + width_cost(k, q, p) + cut;
          if (c < b) {
            b = c;
            from_[k][p - lo_[k]] = static_cast<std::uint32_t>(q);
          }
        }
      }
    }
    return best_[n_letters_ - 1][0] < inf;
  }

  const std::vector<Sample>& samples_;
  const WordInk& w_;
  const std::vector<Candidate>& candidates_;
  const std::vector<std::string>& letters_;
  std::vector<double> expected_;
  std::size_t n_letters_, c_count_, n_points_;
  std::vector<std::size_t> path_, at_;
  std::optional<InkExtents> extents_;
  // With a model, the cost of letter k beginning at candidate p, at
  // learned_[k * C + p - 1]: the log-odds against the model's probability
  // that it begins there, so that the programme chooses the likeliest set.
  std::vector<double> learned_;

  void score_cuts(const LettersModel& model, double dir) {
    const auto ink = ink_features(samples_, w_, candidates_, dir);
    learned_.assign(n_letters_ * c_count_, 0.0);
    std::vector<float> f(feature_names.size());
    for (std::size_t k = 1; k < n_letters_; ++k) {
      add_letter_features(letters_, k, f.data() + n_ink_features);
      for (std::size_t p = 0; p < c_count_; ++p) {
        fill_row(ink[p], f);
        const double q = std::clamp(model.probability(f), 1e-4, 1 - 1e-4);
        learned_[k * c_count_ + p] = std::log((1 - q) / q);
      }
    }
  }
  std::vector<char> at_foot_, at_top_, up_, down_;
  std::vector<std::size_t> lo_, hi_;
  std::size_t span_ = max_span;
  std::vector<std::vector<double>> best_;
  std::vector<std::vector<std::uint32_t>> from_;
};

// Each letter's extent along the writing: the least and most of its main
// ink (empty, lo > hi, for a letter without any).
std::vector<std::pair<double, double>> letter_extents(const WordInk& w, const std::vector<std::size_t>& starts,
                                                      std::size_t n_letters, double dir,
                                                      const std::vector<Sample>& samples) {
  std::vector<std::pair<double, double>> extent(n_letters, {std::numeric_limits<double>::infinity(),
                                                            -std::numeric_limits<double>::infinity()});
  std::size_t letter = 0;
  for (const std::size_t s : w.main)
    for (std::size_t i = w.strokes[s].begin; i < w.strokes[s].end; ++i) {
      while (letter < starts.size() && starts[letter] <= i) ++letter;
      auto& [lo, hi] = extent[std::min(letter, n_letters - 1)];
      lo = std::min(lo, dir * samples[i].x);
      hi = std::max(hi, dir * samples[i].x);
    }
  return extent;
}

// The letter under a place along the writing: of the letters whose extent
// holds it, the one whose middle is nearest; when none holds it, the
// letter nearest to it.
std::size_t letter_under(double at, const std::vector<std::pair<double, double>>& extent) {
  std::optional<std::size_t> holder, nearest;
  double holder_off = 0, nearest_off = 0;
  for (std::size_t k = 0; k < extent.size(); ++k) {
    const auto [lo, hi] = extent[k];
    if (lo > hi) continue;
    if (lo <= at && at <= hi) {
      const double off = std::abs(at - (lo + hi) / 2);
      if (!holder || off < holder_off) std::tie(holder, holder_off) = std::pair{k, off};
    } else {
      const double off = std::max(lo - at, at - hi);
      if (!nearest || off < nearest_off) std::tie(nearest, nearest_off) = std::pair{k, off};
    }
  }
  return holder.value_or(nearest.value_or(0));
}

// The word's strokes cut at the letters' starts, each with the letter it
// belongs to; a delayed stroke goes to the letter under its middle.
std::vector<std::size_t> cut_strokes(const WordInk& w, const std::vector<std::size_t>& starts, std::size_t n_letters,
                                     double dir, Segmentation& seg) {
  const std::vector<StrokeRange>& strokes = w.strokes;
  std::vector<std::size_t> letter_of_stroke;
  std::size_t next_start = 0, letter = 0;
  const std::vector<std::pair<double, double>> extent = letter_extents(w, starts, n_letters, dir, seg.samples);
  for (std::size_t s = 0; s < strokes.size(); ++s) {
    StrokeRange st = strokes[s];
    if (w.delayed[s]) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (std::size_t i = st.begin; i < st.end; ++i) {
        lo = std::min(lo, dir * seg.samples[i].x);
        hi = std::max(hi, dir * seg.samples[i].x);
      }
      seg.strokes.push_back(st);
      letter_of_stroke.push_back(letter_under((lo + hi) / 2, extent));
      continue;
    }
    // Cuts inside this stroke split it.
    while (next_start < starts.size() && starts[next_start] <= st.begin) {
      ++letter;
      ++next_start;
    }
    while (st.on_paper && next_start < starts.size() && starts[next_start] > st.begin && starts[next_start] < st.end) {
      seg.strokes.push_back({st.begin, starts[next_start], true});
      letter_of_stroke.push_back(letter);
      st.begin = starts[next_start];
      ++letter;
      ++next_start;
    }
    seg.strokes.push_back(st);
    letter_of_stroke.push_back(letter);
  }
  return letter_of_stroke;
}

// The letter of every stroke: in-air strokes go with the character before
// them (the first with the first).
std::vector<std::optional<std::size_t>> owners(const Segmentation& seg,
                                               const std::vector<std::size_t>& letter_of_stroke) {
  std::vector<std::optional<std::size_t>> owner(seg.strokes.size());
  for (std::size_t s = 0; s < seg.strokes.size(); ++s)
    if (seg.strokes[s].on_paper) owner[s] = letter_of_stroke[s];
  std::optional<std::size_t> previous;
  for (std::size_t s = 0; s < seg.strokes.size(); ++s) {
    if (owner[s]) {
      previous = owner[s];
    } else {
      owner[s] = previous;  // absent before the first ink: set below
    }
  }
  for (std::size_t s = 0; s < seg.strokes.size() && !owner[s]; ++s) {
    for (std::size_t t = s; t < seg.strokes.size(); ++t)
      if (seg.strokes[t].on_paper) {
        owner[s] = owner[t];
        break;
      }
  }
  return owner;
}

// The segmentation of the chosen cuts: strokes cut where a chosen cut lies
// inside one, each piece of main ink given to its letter, delayed strokes
// to the letter under them, in-air movement to the letter before it; and
// each letter's certainty on the character where it begins.
LettersProposal segmentation_of_cuts(std::vector<Sample> samples, const WordInk& w,
                                     const std::vector<std::size_t>& starts, const std::vector<double>& sure,
                                     std::size_t n_letters, double dir) {
  LettersProposal out;
  Segmentation seg;
  seg.samples = std::move(samples);
  const std::vector<std::optional<std::size_t>> owner = owners(seg, cut_strokes(w, starts, n_letters, dir, seg));
  // Runs of strokes of one letter are characters; a letter's later runs
  // extend its first.
  std::vector<std::optional<int>> first_char_of(n_letters);
  for (std::size_t s = 0; s < seg.strokes.size(); ++s) {
    const std::size_t l = owner[s].value_or(0);
    if (!seg.characters.empty() && s > 0 && owner[s - 1].value_or(0) == l) {
      seg.characters.back().end = s + 1;
      continue;
    }
    CharacterRange c{s, s + 1, std::nullopt};
    if (first_char_of[l])
      c.extends = first_char_of[l];
    else
      first_char_of[l] = Segmentation::number(seg.characters.size());
    seg.characters.push_back(c);
  }
  // Each letter's certainty on the character where it begins.
  out.certainty.assign(seg.characters.size(), 1.0);
  for (std::size_t k = 0; k < starts.size(); ++k)
    for (std::size_t c = 0; c < seg.characters.size(); ++c) {
      const CharacterRange& ch = seg.characters[c];
      if (!ch.extends && ch.begin < ch.end && seg.strokes[ch.begin].begin <= starts[k] &&
          starts[k] < seg.strokes[ch.end - 1].end) {
        out.certainty[c] = sure[k];
        break;
      }
    }
  out.segmentation = std::move(seg);
  return out;
}

}  // namespace

LettersProposal propose_letters(std::vector<Sample> samples, std::string_view target, double overlap,
                                const LettersOptions& options) {
  const TargetLetters target_of = target_letters(target);
  const std::vector<std::string>& letters = target_of.letters;
  const double dir = target_of.right_to_left ? -1.0 : 1.0;
  auto fall_back = [&](std::string why) {
    LettersProposal out;
    out.segmentation = create_default_characters(std::move(samples), overlap);
    out.fallback = std::move(why);
    return out;
  };
  if (letters.empty()) return fall_back("the target has no letters");
  const std::optional<WordInk> ink = word_ink(samples, dir);
  if (!ink) return fall_back("the trial has no ink");
  const std::vector<Candidate> candidates = places_to_cut(samples, *ink, dir, letters.size());
  const std::size_t n_letters = std::min(letters.size(), candidates.size() + 1);
  Programme programme(samples, *ink, candidates, letters, expected_widths(letters, n_letters, ink->end - ink->start),
                      dir, options);
  const auto chosen = programme.solve();
  if (!chosen) return fall_back("the ink offers no way to cut it into the letters");
  const std::vector<double> sure = programme.certainty(*chosen);
  std::vector<std::size_t> starts;  // sample indexes where letters 1.. begin
  for (const std::size_t p : *chosen) starts.push_back(candidates[p - 1].sample);
  return segmentation_of_cuts(std::move(samples), *ink, starts, sure, n_letters, dir);
}

std::string_view name(Proposal proposal) { return proposal == Proposal::letters ? "letters" : "default"; }

std::string_view name(JoinConvention join) {
  return join == JoinConvention::foot ? "foot" : join == JoinConvention::top ? "top" : "letter";
}

std::optional<JoinConvention> join_convention_named(std::string_view name) {
  for (const auto j : {JoinConvention::by_letter, JoinConvention::foot, JoinConvention::top})
    if (coding::name(j) == name) return j;
  return std::nullopt;
}

std::optional<Proposal> proposal_named(std::string_view name) {
  if (name == "default") return Proposal::standard;
  if (name == "letters") return Proposal::letters;
  return std::nullopt;
}

Segmentation propose(std::vector<Sample> samples, std::string_view target, Proposal proposal, double overlap,
                     const LettersOptions& options) {
  if (proposal == Proposal::letters) return propose_letters(std::move(samples), target, overlap, options).segmentation;
  return create_default_characters(std::move(samples), overlap);
}

std::vector<std::size_t> cut_candidates(const Segmentation& trial, std::size_t stroke) {
  std::vector<std::size_t> out;
  const double h = word_height(ink_heights(trial.samples, trial.strokes));
  for (const auto& [sample, kind] : in_stroke_candidates(trial.samples, trial.strokes.at(stroke), h))
    out.push_back(sample - 1);  // the new letter begins at `sample`: cut after the one before
  return out;
}

}  // namespace glyphora::coding

namespace glyphora::coding {

const std::vector<std::string>& letters_feature_names() { return feature_names; }

void check_letters_model(const LettersModel& model, const std::string& path) {
  if (model.features != feature_names)
    throw InvalidValue(
        format("Cannot use the letters model {}: it was learned with other features than this "
               "Glyphora computes",
               path));
}

std::size_t add_training_rows(const Segmentation& coded, const std::vector<std::string>& letters, bool right_to_left,
                              CutRows& rows) {
  const double dir = right_to_left ? -1.0 : 1.0;
  // Where each letter after the first begins: the first ink of its character.
  std::vector<std::size_t> starts;
  std::size_t n_chars = 0;
  for (const CharacterRange& c : coded.characters) {
    if (c.extends) continue;
    std::optional<std::size_t> first;
    for (std::size_t i = c.begin; i < c.end && !first; ++i)
      if (coded.strokes[i].on_paper && !coded.strokes[i].empty()) first = coded.strokes[i].begin;
    if (!first) return 0;
    if (n_chars++ > 0) starts.push_back(*first);
  }
  if (n_chars != letters.size() || letters.size() < 2) return 0;
  const std::optional<WordInk> ink = word_ink(coded.samples, dir);
  if (!ink) return 0;
  const std::vector<Candidate> candidates = places_to_cut(coded.samples, *ink, dir, letters.size());
  if (candidates.empty()) return 0;
  const auto features = ink_features(coded.samples, *ink, candidates, dir);
  std::vector<float> f(feature_names.size());
  std::size_t added = 0;
  for (std::size_t k = 1; k < letters.size(); ++k) {
    const std::size_t at = starts[k - 1];
    // The coder's boundary is the place nearest to it; the others between
    // the neighbouring boundaries are where letter k does not begin.
    std::size_t best = 0;
    for (std::size_t c = 1; c < candidates.size(); ++c)
      if (std::llabs(static_cast<long long>(candidates[c].sample) - static_cast<long long>(at)) <
          std::llabs(static_cast<long long>(candidates[best].sample) - static_cast<long long>(at)))
        best = c;
    const std::size_t lo = k >= 2 ? starts[k - 2] : 0;
    const std::size_t hi = k < starts.size() ? starts[k] : coded.samples.size();
    add_letter_features(letters, k, f.data() + n_ink_features);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const std::size_t sample = candidates[c].sample;
      if (c != best && (sample <= lo || sample >= hi)) continue;
      fill_row(features[c], f);
      rows.values.insert(rows.values.end(), f.begin(), f.end());
      rows.labels.push_back(c == best ? 1.0f : 0.0f);
      ++rows.rows;
    }
    ++added;
  }
  return added;
}

}  // namespace glyphora::coding
