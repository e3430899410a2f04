/*
 * Computes the per-character columns of a coded trial: bounding boxes, widths relative to the
 * trial, start times, durations, and the delays and distances between neighbours. Boxes come from
 * the sample points, where an optional fraction trims outliers by taking the narrowest interval
 * that holds that share of the coordinates. Other measures read columns already stored in the
 * character rows, so the generators that write those columns have to run first.
 * default_value_generators puts the measures in a working order and names the output fields of
 * each.
 */
#include "codedsession/character_measures.hpp"

#include <algorithm>
#include <cmath>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

std::string BBoxAttr::fld_name() const {
  switch (kind_) {
    case Kind::xmid: return "xmid";
    case Kind::ymid: return "ymid";
    case Kind::xmin: return "xmin";
    case Kind::ymin: return "ymin";
    case Kind::width: return "width";
    case Kind::height: return "height";
  }
  // Reached only if kind_ holds none of the values listed above.
  return {};
}

// The middles are computed by the box; the other four are read from its fields as stored.
double BBoxAttr::of(const CharBoundingBox& box) const {
  switch (kind_) {
    case Kind::xmid: return box.xmid();
    case Kind::ymid: return box.ymid();
    case Kind::xmin: return box.xmin;
    case Kind::ymin: return box.ymin;
    case Kind::width: return box.width;
    case Kind::height: return box.height;
  }
  return 0;
}

namespace {

// No fraction passes, meaning no trimming. The condition is written as a negated range so that
// NaN, which fails every comparison, is rejected too.
void check_fraction(std::optional<double> f) {
  if (f && !(*f > 0 && *f <= 1))
    throw InvalidValue(format("Invalid fraction of points {}: expecting a number above 0 and at most 1", *f));
}

// One column gives a single value and several give a list in the order of the columns, which has
// to match the order of the output fields.
MeasureValue select(const CharBoundingBox& box, const std::vector<BBoxAttr>& columns) {
  if (columns.size() == 1) return MeasureValue(columns[0].of(box));
  std::vector<Value> out;
  for (const auto& c : columns) out.emplace_back(c.of(box));
  return MeasureValue(std::move(out));
}

// Rounds a time to 3 decimals as the table writes it.
Value rounded(double t) { return Value(numformat::round_to(t, 3)); }

}  // namespace

// Finds the narrowest interval holding at least the fraction p_contained of the values, by sliding
// a window of k values over them in sorted order. With in_place the caller's vector may be left
// sorted; otherwise a copy is sorted. For 1, 2, 3, 10 and 0.5, k is 2, the spans are 1, 1 and 7,
// and the result is 1 to 2.
std::pair<double, double> find_interval_containing(std::vector<double>& values, double p_contained, bool in_place) {
  if (!(p_contained > 0 && p_contained <= 1))
    throw InvalidValue(format("Invalid fraction {}: expecting a number above 0 and at most 1", p_contained));
  if (values.empty()) throw PreconditionFailed("Cannot find an interval in an empty set of values");
  // The full range needs no sorting, so the vector keeps its order here even with in_place.
  if (p_contained == 1) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
  }
  std::vector<double> copy;
  std::vector<double>* v = &values;
  if (!in_place) {
    copy = values;
    v = &copy;
  }
  std::sort(v->begin(), v->end());
  const std::size_t n = v->size();
  // Rounded up so that the window never holds less than the fraction asked for: 10 values at 0.25
  // give 3. As there is at least one value and the fraction is above 0 and below 1, k lies between
  // 1 and n, so the loop below runs at least once and starts is not empty.
  const auto k = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * p_contained));
  double best = 0;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + k <= n; ++i) {
    const double span = (*v)[i + k - 1] - (*v)[i];
    if (starts.empty() || span < best) {
      best = span;
      starts.assign(1, i);
    } else if (span == best) {
      starts.push_back(i);
    }
  }
  const std::size_t c = starts.size();
  // Among equally narrow windows the middle one is taken, the lower middle when their number is
  // even: of 3 ties the index is 1, of 4 it is also 1.
  const std::size_t start = c == 1 ? starts[0] : starts[(c + 1) / 2 - 1];
  return {(*v)[start], (*v)[start + k - 1]};
}

// The copy keeps the caller's values in their order, and passing true avoids making a second one.
std::pair<double, double> find_interval_containing(const std::vector<double>& values, double p_contained) {
  std::vector<double> copy = values;
  return find_interval_containing(copy, p_contained, true);
}

// Trims x and y independently, so fewer points may lie inside the box than either fraction says:
// with 10 points and 0.9 for both, a different point can be dropped on each axis, leaving 8.
CharBoundingBox get_bounding_box_traj(std::span<const Sample> trajectory,
                                      std::optional<double> fraction_of_x_points,
                                      std::optional<double> fraction_of_y_points) {
  if (trajectory.empty()) throw PreconditionFailed("Cannot compute the bounding box of an empty set of points");
  std::vector<double> xs, ys;
  xs.reserve(trajectory.size());
  ys.reserve(trajectory.size());
  for (const auto& p : trajectory) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  // This may sort xs or ys and so break the pairing of coordinates, which does no harm because
  // only the extremes of each axis are used afterwards.
  auto interval = [](std::vector<double>& v, std::optional<double> f) {
    if (f && *f > 0 && *f < 1) return find_interval_containing(v, *f, true);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return std::make_pair(*lo, *hi);
  };
  const auto [x0, x1] = interval(xs, fraction_of_x_points);
  const auto [y0, y1] = interval(ys, fraction_of_y_points);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Only strokes on paper count. A character without any such point makes the call below throw
// PreconditionFailed.
CharBoundingBox get_bounding_box(const Character& character, std::optional<double> fraction_of_x_points,
                                 std::optional<double> fraction_of_y_points) {
  std::vector<Sample> ink;
  for (const auto& s : character.strokes)
    if (s->on_paper) ink.insert(ink.end(), s->trajectory.begin(), s->trajectory.end());
  return get_bounding_box_traj(ink, fraction_of_x_points, fraction_of_y_points);
}

GetCharBoundingBox::GetCharBoundingBox(std::optional<double> fx, std::optional<double> fy,
                                       std::vector<BBoxAttr> columns)
    : fx_(fx), fy_(fy), columns_(std::move(columns)) {
  check_fraction(fx_);
  check_fraction(fy_);
}

MeasureValue GetCharBoundingBox::operator()(const CodedTrial&, const Character& character) const {
  return select(get_bounding_box(character, fx_, fy_), columns_);
}

GetTrialBoundingBox::GetTrialBoundingBox(std::optional<double> fx, std::optional<double> fy, bool only_on_paper,
                                         std::vector<BBoxAttr> columns)
    : fx_(fx), fy_(fy), only_on_paper_(only_on_paper), columns_(std::move(columns)) {
  check_fraction(fx_);
  check_fraction(fy_);
}

MeasureValue GetTrialBoundingBox::operator()(const CodedTrial& trial) const {
  const auto points = only_on_paper_ ? trial.on_paper_points() : trial.traj_points();
  return select(get_bounding_box_traj(points, fx_, fy_), columns_);
}

// Divides columns of the row by the trial's average character width. With a trial width of 60 and
// 4 characters the average is 15, so an x of 30 becomes 2. The width and source columns must
// already be in the row.
MeasureValue NormalizeByCharWidth::operator()(const CodedTrial& trial, const Character&,
                                              ExtraValues extra_values) const {
  const Value& width = extra_values.row.get(trial_width_col_);
  const double avg = width.as_number() / static_cast<double>(trial.characters.size());
  std::vector<Value> out;
  for (const auto& col : src_cols_) {
    // A vanishing width would give an infinite ratio: no value, as for none.
    const double ratio = avg <= 0 ? 0 : extra_values.row.get(col).as_number() / avg;
    out.push_back(avg <= 0 || !std::isfinite(ratio) ? Value() : Value(ratio));
  }
  if (out.size() == 1) return MeasureValue(out[0]);
  return MeasureValue(std::move(out));
}

namespace {

// Gives the gap from the earlier character's x plus width to the later one's x, negative when they
// overlap. With x 10 and width 4, then x 17, the gap is 3; with between_centers the x values are
// subtracted as they stand, giving 7. If either row is not found the value is empty.
MeasureValue distance(const CharRows& rows, int earlier_num, int later_num, bool between_centers,
                      const std::string& x_col, const std::string& width_col) {
  const Record* earlier = rows.find(earlier_num);
  const Record* later = rows.find(later_num);
  if (!earlier || !later) return MeasureValue(Value());
  const double x_later = later->get(x_col).as_number();
  const double x_earlier = earlier->get(x_col).as_number();
  if (between_centers) return MeasureValue(x_later - x_earlier);
  return MeasureValue(x_later - (x_earlier + earlier->get(width_col).as_number()));
}

}  // namespace

MeasureValue GetPreCharDistance::operator()(const CodedTrial&, const Character& character,
                                            TrialExtraValues trial_extra_values) const {
  return distance(trial_extra_values.rows, character.char_num - 1, character.char_num, between_centers_, x_col_,
                  width_col_);
}

// Uses the same pair of rows as the next character's pre-distance, so the two agree when set up
// alike.
MeasureValue GetPostCharDistance::operator()(const CodedTrial&, const Character& character,
                                             TrialExtraValues trial_extra_values) const {
  return distance(trial_extra_values.rows, character.char_num, character.char_num + 1, between_centers_, x_col_,
                  width_col_);
}

namespace {

// A space's duration as the table writes it: the whole number 0 when there is
// no space stroke or it has no points.
Value space_delay(const StrokePtr& space) {
  if (!space || space->trajectory.empty()) return Value(0LL);
  return rounded(space->duration());
}

}  // namespace

MeasureValue detail::get_char_t0(const CodedTrial& trial, const Character& character) {
  const double t0 = character.t0();
  // A negative start is reported and leaves the cell empty instead of throwing, so the other
  // measures can still be computed.
  if (t0 < 0) {
    diag::out() << format("WARNING: negative t0 for character #{} in trial {}", character.char_num, trial.trial_id)
                << '\n';
    return MeasureValue(Value());
  }
  return MeasureValue(rounded(t0));
}

MeasureValue detail::get_char_duration(const CodedTrial&, const Character& character) {
  return MeasureValue(rounded(character.duration()));
}

MeasureValue detail::get_pre_char_delay(const CodedTrial& trial, const Character& character) {
  Value delay;
  // The first character's delay is its start time, not the duration of a space before it.
  if (character.char_num == 1)
    delay = Value(character.t0());
  else
    delay = (!character.pre_char_space || character.pre_char_space->trajectory.empty())
                ? Value(0LL)
                : Value(character.pre_char_space->duration());
  if (delay.as_number() < 0) {
    diag::out() << format("WARNING: negative pre-char-delay for character #{} in trial #{}", character.char_num,
                          trial.trial_id)
                << '\n';
    return MeasureValue(Value());
  }
  // The whole number 0 for a missing space skips rounding, which would turn it into a decimal
  // number.
  return MeasureValue(delay.is_int() ? delay : rounded(delay.as_double()));
}

MeasureValue detail::get_post_char_delay(const CodedTrial&, const Character& character) {
  return MeasureValue(space_delay(character.post_char_space));
}

MeasureValue detail::get_extends(const CodedTrial&, const Character& character) {
  return character.extends ? MeasureValue(*character.extends) : MeasureValue(std::string());
}

// Built once, on the first call, and shared by later callers. The order matters: a generator that
// reads a column must come after the one that writes it.
const std::vector<ValueGeneratorPtr>& detail::default_value_generators() {
  static const std::vector<ValueGeneratorPtr> generators = [] {
    std::vector<ValueGeneratorPtr> g;
    auto pg = [&](auto func, OutFields fields, const char* name) {
      g.push_back(std::make_shared<ValueGenerator>(std::move(func), std::move(fields), name));
    };
    pg(GetCharBoundingBox(0.9, 0.9), {"x", "width", "y", "height"}, "GetCharBoundingBox");
    // Writes trial_width, the width holding 90% of the x values on paper, which the normalization
    // below divides by.
    g.push_back(std::make_shared<TrialLevelValueGenerator>(GetTrialBoundingBox(0.9, 0.9, true, BBoxAttr::width),
                                                           OutFields("trial_width"), true, "GetTrialBoundingBox"));
    pg(NormalizeByCharWidth({"x", "width"}, "trial_width"), {"x_norm", "width_norm"}, "NormalizeByCharWidth");
    pg([](const CodedTrial& t, const Character&) { return MeasureValue(t.response); }, OutFields("response"),
       "response");
    pg(get_char_t0, OutFields("t0"), "get_char_t0");
    pg(get_char_duration, OutFields("duration"), "get_char_duration");
    pg(get_pre_char_delay, OutFields("pre_char_delay"), "get_pre_char_delay");
    pg(get_post_char_delay, OutFields("post_char_delay"), "get_post_char_delay");
    // These four read the stored columns of neighbouring characters, so the boxes of those rows
    // must be filled in first.
    pg(GetPreCharDistance(false), OutFields("pre_char_distance"), "GetPreCharDistance");
    pg(GetPostCharDistance(false), OutFields("post_char_distance"), "GetPostCharDistance");
    pg(GetPreCharDistance(true), OutFields("pre_char_cdistance"), "GetPreCharDistance");
    pg(GetPostCharDistance(true), OutFields("post_char_cdistance"), "GetPostCharDistance");
    pg(get_extends, OutFields("extends"), "get_extends");
    return g;
  }();
  return generators;
}

}  // namespace glyphora::codedsession
