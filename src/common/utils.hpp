#pragma once
// Value parsing with fixed messages that say where a bad value came from,
// the CSV header check, one-or-many argument tests, the platform test, list
// splitting and the console progress bar.

#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace glyphora::csv {
class Reader;
}

namespace glyphora::utils {

inline constexpr std::string_view default_err_location = "configuration file";

// A CSV cell that may be missing (the row is shorter than its header).
using Cell = std::optional<std::string_view>;

// Whole numbers pass unchanged; a floating-point number must have no
// fractional part; a text is trimmed and must be an optional sign and digits.
// Absent only for an empty text with allow_empty. A missing cell fails.
std::optional<long long> parse_int(std::string_view arg_name, long long arg_value,
                                   std::string_view err_location = default_err_location, bool allow_empty = false);
std::optional<long long> parse_int(std::string_view arg_name, int arg_value,
                                   std::string_view err_location = default_err_location, bool allow_empty = false);
std::optional<long long> parse_int(std::string_view arg_name, double arg_value,
                                   std::string_view err_location = default_err_location, bool allow_empty = false);
std::optional<long long> parse_int(std::string_view arg_name, Cell arg_value,
                                   std::string_view err_location = default_err_location, bool allow_empty = false);

// For numbers kept in an `int` (sub-trial, stroke and character numbers): a
// whole number outside its range fails, naming the value, instead of wrapping.
int to_int(std::string_view arg_name, long long arg_value, std::string_view err_location = default_err_location);
std::optional<int> parse_int32(std::string_view arg_name, Cell arg_value,
                               std::string_view err_location = default_err_location, bool allow_empty = false);

std::optional<double> parse_float(std::string_view arg_name, Cell arg_value,
                                  std::string_view err_location = default_err_location, bool allow_empty = false);

std::optional<bool> parse_bool(std::string_view arg_name, Cell arg_value,
                               std::string_view err_location = default_err_location, bool allow_empty = false);

// Fails when the header of `reader` lacks any of `expected_fields`, naming the
// missing ones in the order given.
void validate_csv_format(std::string_view filename, const csv::Reader& reader,
                         const std::vector<std::string>& expected_fields);
// The same check on a header already read.
void validate_csv_format(std::string_view filename, const std::vector<std::string>& header,
                         const std::vector<std::string>& expected_fields);

// --- platform ----------------------------------------------------------------

bool is_windows();
// "\r\n" on Windows, "\n" elsewhere.
const std::string& newline();

// --- progress ----------------------------------------------------------------

// Prints "\r{prefix} |{bar}| {percent}% {suffix}" to `to` (the console sink
// when null), without a line end unless iteration == total.
void print_progress_bar(double iteration, double total, std::string_view prefix = "Progress: ",
                        std::string_view suffix = "", int decimals = 1, int length = 100,
                        std::string_view fill = "\u2588", std::ostream* to = nullptr);

// A bar that prints only when its rounded percentage (one decimal) changes.
class ProgressBar {
 public:
  // `to`: where the bar is drawn; the console sink when null.
  explicit ProgressBar(double total, std::string prefix = "", std::string suffix = "", bool start_now = true,
                       std::ostream* to = nullptr);
  void progress(double n);
  void must_print_on_next() { last_printed_.reset(); }

  double total() const { return total_; }
  const std::string& prefix() const { return prefix_; }
  const std::string& suffix() const { return suffix_; }
  std::optional<double> last_printed() const { return last_printed_; }

 private:
  std::string prefix_;
  std::string suffix_;
  double total_;
  std::optional<double> last_printed_;
  std::ostream* to_;
};

}  // namespace glyphora::utils
