/*
 * Lays a trial's strokes end to end in one sample array, differentiates that array once, and
 * describes trials, characters and strokes as index ranges into it. Control runs from prepare to
 * one of the span functions and then to glyphora_measures, which reads samples and derivatives by
 * the same indices. A span is therefore valid only with the TrialKinematics prepared from the same
 * trial. The generator at the end follows this path for each kept character and turns the numbers
 * into table cells.
 */
#include "kinematics/levels.hpp"

#include <algorithm>
#include <cmath>

namespace glyphora::kinematics {

TrialKinematics prepare(const encoder::CodedTrial& trial, const GlyphoraOptions& options) {
  TrialKinematics k;
  prepare(trial, options, k);
  return k;
}

void prepare(const encoder::CodedTrial& trial, const GlyphoraOptions& options, TrialKinematics& k) {
  k.samples.clear();
  k.stroke_ranges.clear();
  k.stroke_index.clear();
  for (const auto& s : trial.strokes) {
    // Taken before the range is appended, so the size is this stroke's own position.
    k.stroke_index.emplace(s.get(), k.stroke_ranges.size());
    const std::size_t begin = k.samples.size();
    for (const auto& p : s->trajectory) k.samples.push_back(*p);
    // Ranges are half-open: strokes of 3, 0 and 4 samples give (0,3), (3,3) and (3,7).
    k.stroke_ranges.emplace_back(begin, k.samples.size());
  }
  // Fitted over the joined samples, so a window near a stroke's edge also takes in neighbouring
  // strokes' samples.
  local_cubic_derivatives(k.samples, options.half_window, k.derivatives);
}

namespace {

// `first` makes the first range replace the default 0; otherwise a character starting at sample
// 120 would keep begin 0.
void add_stroke(Span& span, const encoder::Stroke& s, std::pair<std::size_t, std::size_t> range, bool& first) {
  if (first || range.first < span.begin) span.begin = range.first;
  if (first || range.second > span.end) span.end = range.second;
  first = false;
  (s.on_paper ? span.on_paper : span.in_air).push_back(range);
}

}  // namespace

Span trial_span(const encoder::CodedTrial& trial, const TrialKinematics& k) {
  Span span;
  bool first = true;
  for (std::size_t i = 0; i < trial.strokes.size(); ++i) add_stroke(span, *trial.strokes[i], k.stroke_ranges[i], first);
  return span;
}

// Strokes that are not in the trial's index are skipped; if none is left the span stays empty and
// its measures all come out missing.
Span character_span(const encoder::CodedTrial& trial, const encoder::Character& character, const TrialKinematics& k) {
  Span span;
  bool first = true;
  std::vector<std::size_t> positions;
  for (const auto& s : character.strokes)
    if (const auto it = k.stroke_index.find(s.get()); it != k.stroke_index.end()) positions.push_back(it->second);
  std::sort(positions.begin(), positions.end());  // in the trial's order
  for (const std::size_t i : positions) add_stroke(span, *trial.strokes[i], k.stroke_ranges[i], first);
  return span;
}

// `i` is not checked here and must be below the number of strokes.
Span stroke_span(const encoder::CodedTrial& trial, std::size_t i, const TrialKinematics& k) {
  Span span;
  bool first = true;
  add_stroke(span, *trial.strokes[i], k.stroke_ranges[i], first);
  return span;
}

namespace {

class KinematicsGenerator : public encoder::BaseValueGenerator {
 public:
  explicit KinematicsGenerator(const GlyphoraOptions& options)
      : BaseValueGenerator(encoder::OutFields(glyphora_columns(options.lines_per_mm.has_value())), "kinematics"),
        options_(options) {}

  std::vector<encoder::MeasureValue> generate_values(const encoder::CodedTrial& trial,
                                                     const std::vector<encoder::CharacterPtr>& kept,
                                                     const encoder::CharRows&) const override {
    const TrialKinematics k = prepare(trial, options_);
    std::vector<encoder::MeasureValue> out;
    for (const auto& c : kept) {
      std::vector<Value> values;
      const auto& names = out_fields();
      const auto measures = glyphora_measures(k.samples, k.derivatives, character_span(trial, *c, k), options_);
      for (std::size_t i = 0; i < measures.size(); ++i) {
        const double v = measures[i];
        // Tested before the cast, because converting nan to an integer is undefined.
        if (!std::isfinite(v)) values.emplace_back();
        else if (is_count_column(names[i])) values.emplace_back(static_cast<long long>(v));
        else values.emplace_back(v);
      }
      out.emplace_back(std::move(values));
    }
    return out;
  }

 private:
  GlyphoraOptions options_;
};

}  // namespace

encoder::ValueGeneratorPtr kinematics_generator(const GlyphoraOptions& options) {
  return std::make_shared<KinematicsGenerator>(options);
}

}  // namespace glyphora::kinematics
