/*
 * Generates a raw session folder of synthetic handwriting from a seed. One 64-bit Mersenne Twister
 * is passed by reference through the whole session, so adding, dropping or reordering a single
 * draw shifts the random numbers of everything after it. For each trial a simulated pen moves
 * through the letters of a word, laying down ink or hovering, and collects timed samples. These
 * become a trajectory file and an index row; the index and the list of targets without an OK trial
 * are written last, once all trials are known.
 */
#include "corpus.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "rawsession/format.hpp"
#include "rawsession/writer.hpp"

namespace glyphora::corpus {

// --- random source -----------------------------------------------------------

Random::Random(std::uint64_t seed) {
  state_[0] = seed;
  // Each word is derived from the one before. Adding `i` keeps the state from being all zero for
  // seed 0, where word 1 becomes 1.
  for (int i = 1; i < 312; ++i)
    state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + static_cast<std::uint64_t>(i);
  // Marks the block as used up, so the first call of next() mixes the state before handing out a
  // number.
  index_ = 312;
}

std::uint64_t Random::next() {
  constexpr std::uint64_t upper = 0xFFFFFFFF80000000ULL, lower = 0x7FFFFFFFULL;
  if (index_ >= 312) {
    // The block is renewed in place. From i = 156 on, (i + 156) % 312 starts again at 0 and reads
    // words already renewed in this pass, which the recurrence relies on; a separate output array
    // would change the sequence.
    for (int i = 0; i < 312; ++i) {
      const std::uint64_t x = (state_[i] & upper) | (state_[(i + 1) % 312] & lower);
      std::uint64_t xa = x >> 1;
      if (x & 1) xa ^= 0xB5026F5AA96619E9ULL;
      state_[i] = state_[(i + 156) % 312] ^ xa;
    }
    index_ = 0;
  }
  std::uint64_t y = state_[index_++];
  // Tempering: the shifts and masks must keep this order to give the generator's standard
  // sequence. Only the local copy changes, never the state.
  y ^= (y >> 29) & 0x5555555555555555ULL;
  y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
  y ^= (y << 37) & 0xFFF7EEE000000000ULL;
  y ^= y >> 43;
  return y;
}

// Keeps the top 53 bits, as many as a double's significand holds, so the largest result is 1 -
// 2^-53 and 1.0 cannot occur.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
double Random::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
int Random::integer(int lo, int hi) {
  // The + 1 makes `hi` reachable: integer(-3, 3) takes a remainder modulo 7, 0 to 6, and shifts it
  // to -3 to 3. `hi` must not be below `lo`.
  return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}
double Random::normal(double mean, double stddev) {
  // uniform() can return 0 but not 1, so u1 lies in (0, 1] and the logarithm stays finite. Each
  // call uses up two draws, taken in separate statements to fix their order.
  const double u1 = 1.0 - uniform();
  const double u2 = uniform();
  return mean + stddev * std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

// --- handwriting model -------------------------------------------------------

namespace {

const std::vector<std::string> default_words = {"cat", "house", "pen", "river", "moon", "table",
                                                "green", "lamp", "book", "stone", "window", "bird"};

struct Sample {
  int x, y, pressure;
  long long tick;  // time in units of 0.1 ms from the trial's start
};

// Pen state while writing one trajectory.
struct Pen {
  Random& rng;
  std::vector<Sample> out;
  // Where the next movement starts from. emit() leaves it alone; the drawing functions update it
  // themselves.
  double x, y;
  long long tick = 0;
  int limit;  // 0 = no limit
  bool whole_ms = false;

  // With a limit, samples beyond it are dropped in emit(), so the drawing functions can run to
  // their end without checking.
  bool full() const { return limit > 0 && static_cast<int>(out.size()) >= limit; }
  void emit(double px, double py, int pressure) {
    if (full()) return;
    // About 200 samples per second, with the jitter of a real tablet.
    tick += whole_ms ? 50 + 10 * rng.integer(-1, 1) : 50 + rng.integer(-3, 3);
    // Only the recorded sample is rounded and clamped to the tablet area, so x = 2003.4 is stored
    // as 2000 while the pen's own position stays as it was.
    out.push_back({static_cast<int>(std::lround(std::clamp(px, 0.0, 2000.0))),
                   static_cast<int>(std::lround(std::clamp(py, 0.0, 1250.0))), pressure, tick});
  }
};

// One ink stroke along a curve; pressure ramps up at touch-down and down at
// lift-off. `shape` picks the letter part: a loop, a hook or a bar.
void ink_stroke(Pen& pen, double cx, double cy, double w, double h, int shape, bool ramp_in = true,
                bool ramp_out = true) {
  Random& r = pen.rng;
  // Gives 19 to 28 samples for a bar and 38 to 57 for a loop or hook. The division by n - 1 below
  // needs at least two.
  const int n = std::max(12, static_cast<int>(r.uniform(0.8, 1.2) * (shape == 2 ? 24 : 48)));
  const double peak = r.uniform(45, 85);
  for (int i = 0; i < n; ++i) {
    const double s = static_cast<double>(i) / (n - 1);
    double px = cx, py = cy;
    if (shape == 0) {  // loop, as in a, o, e
      // Starts at 0.3 pi and makes one full turn, ending where it began. stroke_start() repeats
      // this angle, so change both together.
      const double a = std::numbers::pi * 0.3 + 2 * std::numbers::pi * s;
      px = cx + w / 2 * std::cos(a);
      py = cy + h / 2 * std::sin(a);
    } else if (shape == 1) {  // hook: down, then a curve to the right
      // Runs from (cx - w/2, cy + h/2) at s = 0 to (cx + w/2, cy - h/2) at s = 1.
      px = cx - w / 2 + w * s * s;
      py = cy + h / 2 - h * std::sin(std::numbers::pi / 2 * s);
    } else {  // ascender bar
      px = cx + r.normal(0, 1.0);
      py = cy + h - 1.6 * h * s;
    }
    px += r.normal(0, 0.8);
    py += r.normal(0, 0.8);
    // Pressure rises over the first sixth of the stroke and falls over roughly the last seventh.
    // The 0.15 leaves the final sample at 15 % of the peak: a peak of 60 ends near 9, before
    // noise.
    const double ramp = std::min({1.0, ramp_in ? s * 6 : 1.0, ramp_out ? (1 - s) * 6 + 0.15 : 1.0});
    const int pressure = std::clamp(static_cast<int>(peak * ramp + r.normal(0, 2)), 0, 100);
    // Zero pressure is what hover_to() writes for a raised pen, so an ink sample has at least 1
    // even where the ramp starts at 0.
    pen.emit(px, py, std::max(pressure, 1));
    pen.x = px;
    pen.y = py;
  }
}

// Pen above the surface from the current position to (tx, ty). The lift
// position is written twice with pressure 0, as the recorder does.
void hover_to(Pen& pen, double tx, double ty) {
  pen.emit(pen.x, pen.y, 0);
  pen.emit(pen.x, pen.y, 0);
  const int n = pen.rng.integer(4, 10);
  for (int i = 1; i <= n; ++i) {
    const double s = static_cast<double>(i) / n;
    // The sine adds a bump that vanishes at the target: with n = 4 the extra y is about 5.7, 8,
    // 5.7 and 0. The pen's position must stay unchanged until the loop ends, because each step is
    // measured from it.
    pen.emit(pen.x + (tx - pen.x) * s, pen.y + (ty - pen.y) * s + 8 * std::sin(std::numbers::pi * s), 0);
  }
  pen.x = tx;
  pen.y = ty;
}

// Where a letter part of `shape` begins (see ink_stroke).
std::pair<double, double> stroke_start(double cx, double cy, double w, double h, int shape) {
  // Must match ink_stroke() at s = 0. Only loop and hook are covered: write_word() passes 0 or 1
  // and reaches a bar by hovering.
  if (shape == 0) return {cx + w / 2 * std::cos(std::numbers::pi * 0.3), cy + h / 2 * std::sin(std::numbers::pi * 0.3)};
  return {cx - w / 2, cy + h / 2};
}

// Ink from the pen down to a low point below the letters' middle and up to
// (tx, ty): a connecting stroke. Samples crowd at the bottom, where the pen
// slows, as it does where joined letters meet.
void connect_to(Pen& pen, double tx, double ty, double low) {
  Random& r = pen.rng;
  // The start is copied because pen.x and pen.y change on every step of the loop.
  const double fx = pen.x, fy = pen.y;
  const double mx = (fx + tx) / 2;
  const int n = r.integer(14, 20);
  for (int i = 1; i <= n; ++i) {
    const double u = static_cast<double>(i) / n;
    // Slow near the middle: equal steps in u, small steps in space there.
    const double s = 0.5 + 0.5 * std::copysign(std::pow(std::abs(2 * u - 1), 0.6), 2 * u - 1);
    // The two halves meet at (mx, low) when s = 0.5, where both vertical curves are level, so the
    // bottom has no corner. At u = 1, s is 1 and the path ends on (tx, ty).
    const double px = s < 0.5 ? fx + (mx - fx) * (s / 0.5) : mx + (tx - mx) * ((s - 0.5) / 0.5);
    const double py = s < 0.5 ? fy + (low - fy) * std::sin(std::numbers::pi / 2 * (s / 0.5))
                              : low + (ty - low) * (1 - std::cos(std::numbers::pi / 2 * ((s - 0.5) / 0.5)));
    pen.emit(px + r.normal(0, 0.6), py + r.normal(0, 0.6), std::clamp(static_cast<int>(r.uniform(55, 75)), 1, 100));
    // Keeps the position without the jitter, so the pen ends exactly on the target.
    pen.x = px;
    pen.y = py;
  }
}

std::vector<Sample> write_word(Random& rng, const std::string& word, int limit, bool whole_ms, bool joined) {
  Pen pen{rng, {}, 0, 0, 0, limit, whole_ms};
  // With whole milliseconds the start is a multiple of 10 ticks and emit() adds 40, 50 or 60, so
  // every time stays a multiple of 10.
  pen.tick = whole_ms ? 10 * rng.integer(0, 2) : rng.integer(0, 20);
  double x = rng.uniform(300, 500);
  const double base = rng.uniform(500, 700);
  pen.x = x - 40;
  pen.y = base - 30;
  // Approach from above the tablet before the first touch.
  hover_to(pen, x, base);
  std::size_t letter = 0;
  while (true) {
    // A limited trajectory repeats the word until it is full: letter 4 of "cat" is 'a' again. An
    // empty word is written as 'o'.
    const char c = word.empty() ? 'o' : word[letter % word.size()];
    const double w = rng.uniform(45, 75);
    const double h = rng.uniform(55, 80);
    const bool tall = std::string_view("bdfhklt").find(c) != std::string_view::npos;
    // A letter in both lists, such as 'b' or 'd', gets a loop and then a bar; one in neither, such
    // as 'n', is a hook.
    const bool round = std::string_view("aeobdgpqcs").find(c) != std::string_view::npos;
    if (joined && letter > 0) {
      // Needs this letter's w and h, drawn above, since the connection has to end where the
      // letter's own stroke begins.
      const auto [sx, sy] = stroke_start(x, base, w, h, round ? 0 : 1);
      connect_to(pen, sx, sy, base - 0.45 * h);
    }
    const bool last = limit == 0 && letter + 1 >= word.size();
    // Pressure ramps only where the pen lands or lifts. Inside a joined word it stays up, except
    // before an ascender bar, which is reached through the air.
    ink_stroke(pen, x, base, w, h, round ? 0 : 1, !joined || letter == 0, !joined || last || tall);
    if (tall) {
      hover_to(pen, x + w / 3, base);
      ink_stroke(pen, x + w / 3, base, w, h, 2);
    }
    x += w * rng.uniform(1.15, 1.45);
    ++letter;
    if (x > 1900) {  // next line of writing
      x = rng.uniform(300, 500);
    }
    const bool more = limit > 0 ? !pen.full() : letter < word.size();
    if (!more) break;
    if (!joined) {
      hover_to(pen, x, base + rng.normal(0, 4));
    } else if (tall) {
      // After an ascender bar the pen comes down where the connection starts.
      hover_to(pen, pen.x, base - 0.2 * h);
      // The hover ended with pressure 0; this one pressed sample puts the pen down before the
      // connecting stroke.
      pen.emit(pen.x, pen.y, 60);
    }
  }
  if (limit == 0) {
    hover_to(pen, pen.x + 60, pen.y + 40);
  }
  // `out` is a member of a local object, so without std::move the return would copy it.
  return std::move(pen.out);
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

long long write_raw_session(const std::string& dir, const RawSessionOptions& options) {
  std::filesystem::create_directories(dir);
  Random rng(options.seed);
  const std::vector<std::string>& words = options.words.empty() ? default_words : options.words;

  // Targets: one per word, identifiers 1..n.
  std::vector<rawsession::TargetRow> targets;
  // The identifier is the word's position plus 1; the trial loop and the remaining list compute it
  // the same way and must agree.
  for (std::size_t i = 0; i < words.size(); ++i) targets.push_back({std::to_string(i + 1), words[i], ""});
  files::replace_file(files::join(dir, rawsession::original_targets_file_name), rawsession::targets_text(targets));

  std::vector<rawsession::IndexRow> index;
  std::vector<bool> ok(words.size(), false);
  double session_time = rng.uniform(5, 15);
  long long total = 0;
  for (int trial = 1; trial <= options.n_trials; ++trial) {
    // Trials take the words in turn: with 12 words, trial 13 gets index 0 and so target "1".
    const std::size_t target = static_cast<std::size_t>(trial - 1) % words.size();
    const std::string target_id = std::to_string(target + 1);
    const bool empty = std::find(options.empty_trials.begin(), options.empty_trials.end(), trial) != options.empty_trials.end();
    std::vector<Sample> samples;
    // An empty trial makes no draws here, so marking a trial empty also changes the handwriting of
    // all later ones. Its file is still written, with the header alone.
    if (!empty)
      samples = write_word(rng, words[target], options.samples_per_trial, options.whole_milliseconds, options.joined);

    std::string traj = rawsession::trajectory_header_text();
    for (const Sample& s : samples)
      traj += rawsession::trajectory_row_text(s.x, s.y, s.pressure, static_cast<double>(s.tick) / 10000.0);
    const std::string traj_name = rawsession::trajectory_file_name(trial, target_id);
    files::replace_file(files::join(dir, traj_name), traj);
    total += static_cast<long long>(samples.size());

    const bool no_value =
        std::find(options.no_value_trials.begin(), options.no_value_trials.end(), trial) != options.no_value_trials.end();
    // An empty trial is closed with "noValue" even when it is not listed in no_value_trials.
    const std::string rc = no_value || empty ? "noValue" : "OK";
    if (rc == "OK") ok[target] = true;
    // back() needs at least one sample, so an empty trial counts as one second long.
    const double duration = samples.empty() ? 1.0 : static_cast<double>(samples.back().tick) / 10000.0;
    // Seconds of the day when the trial ends, counted from 14:05:00: 75 seconds into the session
    // gives 14:06:15.
    const int clock = 14 * 3600 + 5 * 60 + static_cast<int>(session_time + duration);
    index.push_back(rawsession::IndexRow{std::to_string(trial), target_id, words[target], rc,
                                         numformat::fixed(session_time, 3), "2026-03-07",
                                         two(clock / 3600) + ":" + two(clock / 60 % 60) + ":" + two(clock % 60),
                                         traj_name, ""});
    session_time += duration + rng.uniform(1.5, 4.0);
  }
  files::replace_file(files::join(dir, std::string(rawsession::trials_csv_filename)), rawsession::index_text(index));

  std::vector<rawsession::TargetRow> remaining;
  // One OK trial is enough to take a word off this list. Words that no trial reached, when there
  // are fewer trials than words, stay on it.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!ok[i]) remaining.push_back({std::to_string(i + 1), words[i], ""});
  files::replace_file(files::join(dir, rawsession::remaining_targets_file_name), rawsession::targets_text(remaining));
  return total;
}

}  // namespace glyphora::corpus
