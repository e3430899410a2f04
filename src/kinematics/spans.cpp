/*
 * Gives the same measures for a codedsession trial, whose own sample array and stroke offsets take
 * the place of a stroke index built here. prepare copies the samples and differentiates them, the
 * span functions turn strokes into ranges through offset_of, and glyphora_measures combines the
 * two. This relies on offset_of counting positions in the order that samples() returns. The
 * generator runs these steps for each kept character, with one prepare per trial.
 */
#include "kinematics/spans.hpp"

#include <algorithm>
#include <cmath>

namespace glyphora::kinematics {

TrialKinematics prepare(const codedsession::CodedTrial& trial, const GlyphoraOptions& options) {
  TrialKinematics k;
  prepare(trial, options, k);
  return k;
}

// The derivatives are refilled to the new sample count, so a `k` used for an earlier trial can be
// passed again.
void prepare(const codedsession::CodedTrial& trial, const GlyphoraOptions& options, TrialKinematics& k) {
  k.samples = trial.samples();
  local_cubic_derivatives(k.samples, options.half_window, k.derivatives);
}

namespace {

// Widens the span to cover the stroke and files its range by kind. Strokes at 40 to 55 and 55 to
// 70 give begin 40, end 70; samples of a foreign stroke lying between two of a character's strokes
// would fall inside too.
void add_stroke(Span& span, const codedsession::CodedTrial& trial, const codedsession::Stroke& s, bool& first) {
  const std::size_t begin = trial.offset_of(s), end = begin + s.n_traj_points();
  if (first || begin < span.begin) span.begin = begin;
  if (first || end > span.end) span.end = end;
  first = false;
  (s.on_paper ? span.on_paper : span.in_air).emplace_back(begin, end);
}

}  // namespace

Span trial_span(const codedsession::CodedTrial& trial, const TrialKinematics&) {
  Span span;
  bool first = true;
  for (const auto& s : trial.strokes) add_stroke(span, trial, *s, first);
  return span;
}

// No stroke is filtered out, so the character's strokes must belong to this trial. Without strokes
// the span is empty.
Span character_span(const codedsession::CodedTrial& trial, const codedsession::Character& character, const TrialKinematics&) {
  Span span;
  bool first = true;
  std::vector<const codedsession::Stroke*> strokes;
  for (const auto& s : character.strokes) strokes.push_back(s.get());
  // In the trial's order, which is the order of their samples.
  std::sort(strokes.begin(), strokes.end(), [&](const codedsession::Stroke* a, const codedsession::Stroke* b) {
    return trial.offset_of(*a) < trial.offset_of(*b);
  });
  for (const auto* s : strokes) add_stroke(span, trial, *s, first);
  return span;
}

// Unlike the other spans, this one can fail on its index: at() checks `i`.
Span stroke_span(const codedsession::CodedTrial& trial, std::size_t i, const TrialKinematics&) {
  Span span;
  bool first = true;
  add_stroke(span, trial, *trial.strokes.at(i), first);
  return span;
}

namespace {

class KinematicsGenerator : public codedsession::BaseValueGenerator {
 public:
  explicit KinematicsGenerator(const GlyphoraOptions& options)
      : BaseValueGenerator(codedsession::OutFields(glyphora_columns(options.lines_per_mm.has_value())), "kinematics"),
        options_(options) {}

  std::vector<codedsession::MeasureValue> generate_values(const codedsession::CodedTrial& trial,
                                                     const std::vector<codedsession::CharacterPtr>& kept,
                                                     const codedsession::CharRows&) const override {
    const TrialKinematics k = prepare(trial, options_);
    std::vector<codedsession::MeasureValue> out;
    for (const auto& c : kept) {
      std::vector<Value> values;
      const auto& names = out_fields();
      const auto measures = glyphora_measures(k.samples, k.derivatives, character_span(trial, *c, k), options_);
      // names[i] matches measures[i] because both follow glyphora_columns with the same
      // lines_per_mm setting.
      for (std::size_t i = 0; i < measures.size(); ++i) {
        const double v = measures[i];
        // Missing and infinite values become empty cells before any cast to an integer.
        if (!std::isfinite(v)) values.emplace_back();
        else if (is_count_column(names[i])) values.emplace_back(static_cast<long long>(v));
        else values.emplace_back(v);
      }
      out.emplace_back(std::move(values));
    }
    return out;
  }

 private:
  // Used for both the column names and the measures; a resolution adds seven millimetre columns to
  // each.
  GlyphoraOptions options_;
};

}  // namespace

codedsession::ValueGeneratorPtr kinematics_generator(const GlyphoraOptions& options) {
  return std::make_shared<KinematicsGenerator>(options);
}

}  // namespace glyphora::kinematics
