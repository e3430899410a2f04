#pragma once
// Robust bounding boxes and the standard character measures.
//
// The box of a point set is the shortest interval holding a given fraction of
// the points, taken separately in x and y, so a stray stroke tail does not
// inflate a character's size. Times are rounded to 3 decimals, half to even on
// the exact binary value.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codedsession/measure_generators.hpp"
#include "codedsession/coded_trial.hpp"

namespace glyphora::codedsession {

struct CharBoundingBox {
  double xmin = 0;
  double ymin = 0;
  double width = 0;
  double height = 0;
  double xmax() const { return xmin + width; }
  double ymax() const { return ymin + height; }
  double xmid() const { return xmin + width / 2; }
  double ymid() const { return ymin + height / 2; }
};

// Names one attribute of a box. Constant-initialised, so the named instances
// can be used while other statics are being initialised.
class BBoxAttr {
 public:
  enum class Kind { xmid, ymid, xmin, ymin, width, height };
  static const BBoxAttr xmid, ymid, xmin, ymin, width, height;
  constexpr explicit BBoxAttr(Kind kind) : kind_(kind) {}
  std::string fld_name() const;
  double of(const CharBoundingBox& box) const;
  friend bool operator==(const BBoxAttr& a, const BBoxAttr& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};
inline constexpr BBoxAttr BBoxAttr::xmid{BBoxAttr::Kind::xmid};
inline constexpr BBoxAttr BBoxAttr::ymid{BBoxAttr::Kind::ymid};
inline constexpr BBoxAttr BBoxAttr::xmin{BBoxAttr::Kind::xmin};
inline constexpr BBoxAttr BBoxAttr::ymin{BBoxAttr::Kind::ymin};
inline constexpr BBoxAttr BBoxAttr::width{BBoxAttr::Kind::width};
inline constexpr BBoxAttr BBoxAttr::height{BBoxAttr::Kind::height};

// Shortest interval holding the fraction p (0 < p <= 1) of the values; among
// equally short ones the middle candidate (the lower middle for an even count).
std::pair<double, double> find_interval_containing(std::vector<double>& values, double p_contained, bool in_place);
std::pair<double, double> find_interval_containing(const std::vector<double>& values, double p_contained);

// The points must not be empty. A fraction that is absent or 1 keeps the full
// extent in that dimension.
CharBoundingBox get_bounding_box_traj(std::span<const Sample> trajectory,
                                      std::optional<double> fraction_of_x_points,
                                      std::optional<double> fraction_of_y_points);
// Box of the character's ink strokes.
CharBoundingBox get_bounding_box(const Character& character, std::optional<double> fraction_of_x_points,
                                 std::optional<double> fraction_of_y_points);

inline const std::vector<BBoxAttr> default_bbox_columns = {BBoxAttr::xmid, BBoxAttr::width, BBoxAttr::ymid,
                                                           BBoxAttr::height};

class GetCharBoundingBox {
 public:
  GetCharBoundingBox(std::optional<double> fraction_of_x_points = std::nullopt,
                     std::optional<double> fraction_of_y_points = std::nullopt,
                     std::vector<BBoxAttr> columns = default_bbox_columns);
  MeasureValue operator()(const CodedTrial& trial, const Character& character) const;

 private:
  std::optional<double> fx_, fy_;
  std::vector<BBoxAttr> columns_;
};

class GetTrialBoundingBox {
 public:
  GetTrialBoundingBox(std::optional<double> fraction_of_x_points = std::nullopt,
                      std::optional<double> fraction_of_y_points = std::nullopt, bool only_on_paper = true,
                      std::vector<BBoxAttr> columns = default_bbox_columns);
  GetTrialBoundingBox(std::optional<double> fraction_of_x_points, std::optional<double> fraction_of_y_points,
                      bool only_on_paper, const BBoxAttr& column)
      : GetTrialBoundingBox(fraction_of_x_points, fraction_of_y_points, only_on_paper, std::vector<BBoxAttr>{column}) {}
  MeasureValue operator()(const CodedTrial& trial) const;

 private:
  std::optional<double> fx_, fy_;
  bool only_on_paper_;
  std::vector<BBoxAttr> columns_;
};

class NormalizeByCharWidth {
 public:
  NormalizeByCharWidth(std::vector<std::string> src_cols, std::string trial_width_col)
      : src_cols_(std::move(src_cols)), trial_width_col_(std::move(trial_width_col)) {}
  MeasureValue operator()(const CodedTrial& trial, const Character& character, ExtraValues extra_values) const;

 private:
  std::vector<std::string> src_cols_;
  std::string trial_width_col_;
};

class GetPreCharDistance {
 public:
  explicit GetPreCharDistance(bool between_centers, std::string x_col = "x", std::string width_col = "width")
      : between_centers_(between_centers), x_col_(std::move(x_col)), width_col_(std::move(width_col)) {}
  MeasureValue operator()(const CodedTrial& trial, const Character& character,
                          TrialExtraValues trial_extra_values) const;

 private:
  bool between_centers_;
  std::string x_col_, width_col_;
};

class GetPostCharDistance {
 public:
  explicit GetPostCharDistance(bool between_centers, std::string x_col = "x", std::string width_col = "width")
      : between_centers_(between_centers), x_col_(std::move(x_col)), width_col_(std::move(width_col)) {}
  MeasureValue operator()(const CodedTrial& trial, const Character& character,
                          TrialExtraValues trial_extra_values) const;

 private:
  bool between_centers_;
  std::string x_col_, width_col_;
};

namespace detail {
MeasureValue get_char_t0(const CodedTrial& trial, const Character& character);
MeasureValue get_char_duration(const CodedTrial& trial, const Character& character);
MeasureValue get_pre_char_delay(const CodedTrial& trial, const Character& character);
MeasureValue get_post_char_delay(const CodedTrial& trial, const Character& character);
MeasureValue get_extends(const CodedTrial& trial, const Character& character);
}  // namespace detail

// The standard set: 13 generators filling the 17 measure columns.
namespace detail {
const std::vector<ValueGeneratorPtr>& default_value_generators();
}  // namespace detail

}  // namespace glyphora::codedsession
