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

// --- one-or-many arguments -------------------------------------------------

namespace detail {
template <class T>
concept text_like = std::is_convertible_v<const T&, std::string_view>;
template <class T>
concept sized_iterable = std::ranges::sized_range<const T>;
template <class T>
concept has_key_type = requires { typename T::key_type; };
template <class T>
concept has_mapped_type = requires { typename T::mapped_type; };
template <class T>
concept positional = std::ranges::random_access_range<const T>;

// Elements as a collection yields them: keys for a map.
template <class T>
decltype(auto) element_of(const auto& item) {
  if constexpr (has_mapped_type<T>)
    return (item.first);
  else
    return (item);
}
template <class T>
using element_t = std::remove_cvref_t<decltype(element_of<T>(*std::ranges::begin(std::declval<const T&>())))>;
}  // namespace detail

// A text is never a collection; a sized iterable is, unless allow_set is false
// and it cannot be indexed by position (sets, maps). A map counts as the
// collection of its keys.
template <class T>
constexpr bool is_collection(const T& /*value*/, bool allow_set = true) {
  if constexpr (detail::text_like<T> || !detail::sized_iterable<T>) {
    return false;
  } else {
    return allow_set || detail::positional<T>;
  }
}

// As above; every element must also pass `element_validator`.
template <class T, class Validator>
bool is_collection(const T& value, bool allow_set, Validator element_validator) {
  if (!is_collection(value, allow_set)) return false;
  if constexpr (detail::sized_iterable<T> && !detail::text_like<T>) {
    for (const auto& item : value)
      if (!element_validator(detail::element_of<T>(item))) return false;
  }
  return true;
}

// As above; every element must also be of type Element or derived from it.
template <class Element, class T>
constexpr bool is_collection_of(const T& value, bool allow_set = true) {
  if constexpr (detail::text_like<T> || !detail::sized_iterable<T>) {
    return false;
  } else {
    using E = detail::element_t<T>;
    return is_collection(value, allow_set) && (std::is_same_v<E, Element> || std::is_base_of_v<Element, E>);
  }
}

// --- platform ----------------------------------------------------------------

bool is_windows();
// "\r\n" on Windows, "\n" elsewhere.
const std::string& newline();

// --- list splitting ----------------------------------------------------------

// Cuts `elems` into runs: a new run starts at every position k >= 1 where
// is_bound(test[k-1], test[k]) holds. `test` is `is_bound_args` when given and
// not empty, otherwise `elems`; the last cut is at the length of `test`, so a
// shorter test sequence shortens the result.
template <class T, class U, class Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound,
                                          const std::vector<U>& is_bound_args) {
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < is_bound_args.size(); ++k)
    if (is_bound(is_bound_args[k - 1], is_bound_args[k])) cuts.push_back(k);
  cuts.push_back(is_bound_args.size());
  std::vector<std::vector<T>> runs;
  runs.reserve(cuts.size() - 1);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::size_t a = std::min(cuts[i], elems.size());
    const std::size_t b = std::min(cuts[i + 1], elems.size());
    runs.emplace_back(elems.begin() + static_cast<std::ptrdiff_t>(a),
                      elems.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
  }
  return runs;
}

template <class T, class Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound) {
  return split_list_at(elems, is_bound, elems);
}

template <class T, class U, class Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound,
                                          const std::optional<std::vector<U>>& is_bound_args) {
  if (is_bound_args && !is_bound_args->empty()) return split_list_at(elems, is_bound, *is_bound_args);
  return split_list_at(elems, is_bound, elems);
}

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
