/*
 * Turns cells into numbers and yes/no values, checks CSV headers and draws progress on the
 * console. The cell parsers share one order of steps: a missing cell throws, the text is trimmed,
 * an empty one is returned as absent where allowed, and a text that does not parse throws with the
 * argument's name and location. The progress class rounds a percentage and drops repeats, then
 * leaves the drawing to the free function.
 */
#include "common/utils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"

namespace glyphora::utils {

namespace {

// These must be compile-time constants, because the format call counts their placeholders while
// compiling and compares them with the arguments.
constexpr std::string_view int_message = "Invalid parameter {:} in {:}: expecting a whole number, got \"{:}\"";
constexpr std::string_view float_message = "Invalid parameter {:} in {:}: expecting a number, got \"{:}\"";
constexpr std::string_view bool_message = "Invalid parameter {:} in {:}: expecting yes/no, got \"{:}\"";
constexpr std::string_view missing_message =
    "Invalid parameter {:} in {:}: the value is missing (the row has fewer fields than the header)";

[[noreturn]] void fail_missing(std::string_view arg_name, std::string_view err_location) {
  throw InvalidValue(format(missing_message, arg_name, err_location));
}

}  // namespace

// The value is a whole number already, so nothing can fail and the name and location go unused.
std::optional<long long> parse_int(std::string_view, long long arg_value, std::string_view, bool) { return arg_value; }

std::optional<long long> parse_int(std::string_view, int arg_value, std::string_view, bool) { return arg_value; }

std::optional<long long> parse_int(std::string_view arg_name, double arg_value, std::string_view err_location,
                                   bool) {
  // Only whole values in the 64-bit range convert exactly.
  if (std::isfinite(arg_value) && std::trunc(arg_value) == arg_value && std::fabs(arg_value) < 9.2233720368547758e18)
    return static_cast<long long>(arg_value);
  // NaN, infinities, fractions such as 2.5 and magnitudes of 2^63 or more end here.
  throw InvalidValue(format(int_message, arg_name, err_location, numformat::repr(arg_value)));
}

std::optional<long long> parse_int(std::string_view arg_name, Cell arg_value, std::string_view err_location,
                                   bool allow_empty) {
  if (!arg_value) fail_missing(arg_name, err_location);
  const std::string_view trimmed = text::trim(*arg_value);
  if (trimmed.empty() && allow_empty) return std::nullopt;
  if (auto v = numformat::parse_whole(trimmed)) return v;
  throw InvalidValue(format(int_message, arg_name, err_location, text::shown(trimmed)));
}

int to_int(std::string_view arg_name, long long arg_value, std::string_view err_location) {
  if (arg_value < std::numeric_limits<int>::min() || arg_value > std::numeric_limits<int>::max())
    throw InvalidValue(format("Invalid parameter {:} in {:}: expecting a whole number from {} to {}, got \"{:}\"",
                              arg_name, err_location, std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max(), arg_value));
  return static_cast<int>(arg_value);
}

std::optional<int> parse_int32(std::string_view arg_name, Cell arg_value, std::string_view err_location,
                               bool allow_empty) {
  // Parsed at 64 bits first, so that 3000000000 is recognised as a whole number and then fails
  // with the message that gives the permitted range.
  const auto v = parse_int(arg_name, arg_value, err_location, allow_empty);
  if (!v) return std::nullopt;
  return to_int(arg_name, *v, err_location);
}

std::optional<double> parse_float(std::string_view arg_name, Cell arg_value, std::string_view err_location,
                                  bool allow_empty) {
  if (!arg_value) fail_missing(arg_name, err_location);
  const std::string_view trimmed = text::trim(*arg_value);
  if (trimmed.empty() && allow_empty) return std::nullopt;
  if (auto v = numformat::parse_decimal(trimmed)) return v;
  throw InvalidValue(format(float_message, arg_name, err_location, text::shown(trimmed)));
}

std::optional<bool> parse_bool(std::string_view arg_name, Cell arg_value, std::string_view err_location,
                               bool allow_empty) {
  if (!arg_value) fail_missing(arg_name, err_location);
  const std::string_view trimmed = text::trim(*arg_value);
  if (trimmed.empty() && allow_empty) return std::nullopt;
  const std::string lower = text::to_lower_ascii(trimmed);
  // The words match in any letter case, the digits only as a single "1" or "0": "YES" is true,
  // while "01" fails.
  if (lower == "true" || lower == "yes" || trimmed == "1") return true;
  if (lower == "false" || lower == "no" || trimmed == "0") return false;
  throw InvalidValue(format(bool_message, arg_name, err_location, text::shown(trimmed)));
}

void validate_csv_format(std::string_view filename, const std::vector<std::string>& header,
                         const std::vector<std::string>& expected_fields) {
  // Missing names are gathered before throwing, so that one message lists them all. Names must
  // match exactly, and further columns in the header do no harm.
  std::string missing;
  for (const std::string& name : expected_fields) {
    bool found = false;
    for (const std::string& h : header)
      if (h == name) {
        found = true;
        break;
      }
    if (!found) {
      if (!missing.empty()) missing += ", ";
      missing += name;
    }
  }
  if (!missing.empty())
    throw InvalidValue(
        format("Invalid format for CSV file {:}: the file does not contain the field/s {:}", filename, missing));
}

void validate_csv_format(std::string_view filename, const csv::Reader& reader,
                         const std::vector<std::string>& expected_fields) {
  validate_csv_format(filename, reader.fieldnames(), expected_fields);
}

bool is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

const std::string& newline() {
  static const std::string value = is_windows() ? "\r\n" : "\n";
  return value;
}

namespace {

// Floor division of two doubles, rounding exactly as the console bar's
// original arithmetic did (quotient from the remainder, then floored).
double floor_divide(double vx, double wx) {
  double mod = std::fmod(vx, wx);
  double div = (vx - mod) / wx;
  // The remainder takes the sign of vx, so the quotient is one too high when the signs differ. For
  // -7 and 2, mod is -1 and div is -3, lowered to -4.
  if (mod != 0.0 && ((wx < 0) != (mod < 0))) div -= 1.0;
  if (div == 0.0) return std::copysign(0.0, vx / wx);
  double floordiv = std::floor(div);
  // Rounding in the division can leave div just below the whole number it stands for; floor then
  // gives one too few, which is put back.
  if (div - floordiv > 0.5) floordiv += 1.0;
  return floordiv;
}

}  // namespace

void print_progress_bar(double iteration, double total, std::string_view prefix, std::string_view suffix, int decimals,
                        int length, std::string_view fill, std::ostream* to) {
  // Written as a negation so that a NaN total is refused too.
  if (!(total > 0)) throw PreconditionFailed(format("Progress bar total must be greater than 0, got {}", total));
  const std::string percent = numformat::fixed(100 * (iteration / total), decimals);
  const double filled_d = floor_divide(length * iteration, total);
  // Clamped so that an iteration below zero or past the total neither overfills the bar nor makes
  // the number of dashes negative.
  const long long filled = std::clamp<long long>(static_cast<long long>(filled_d), 0, length);
  std::string bar;
  bar.reserve(static_cast<std::size_t>(length) * fill.size());
  for (long long i = 0; i < filled; ++i) bar.append(fill);
  bar.append(static_cast<std::size_t>(length - filled), '-');
  std::ostream& os = to ? *to : diag::out();
  // The carriage return goes back to the start of the line, so each print draws over the one
  // before.
  os << '\r' << prefix << " |" << bar << "| " << percent << "% " << suffix;
  if (iteration == total) os << '\n';
  os.flush();
}

ProgressBar::ProgressBar(double total, std::string prefix, std::string suffix, bool start_now, std::ostream* to)
    : prefix_(std::move(prefix)), suffix_(std::move(suffix)), total_(total), to_(to) {
  // Checked before the first print, which divides by the total.
  if (!(total > 0)) throw PreconditionFailed(format("Progress bar total must be greater than 0, got {}", total));
  if (start_now) progress(0);
}

void ProgressBar::progress(double n) {
  // Percentage with one decimal; nearbyint rounds a tie to the even neighbour.
  const double value = std::nearbyint(n / total_ * 1000) / 10;
  // Both sides went through the same rounding, so exact comparison works. After the 0 drawn at the
  // start, 1 of 3000 gives 0.33, rounded to 0, and prints nothing; 2 of 3000 gives 0.67, rounded
  // to 1, and prints 0.1.
  if (last_printed_ && *last_printed_ == value) return;
  last_printed_ = value;
  // Drawn as a share of 100, not as n of total, so the line ends once the rounded percentage
  // reaches 100: 9996 of 10000 already does that.
  print_progress_bar(value, 100, prefix_, suffix_, 1, 100, "\u2588", to_);
}

}  // namespace glyphora::utils
