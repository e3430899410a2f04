#pragma once
// Character-level measures: value generators and the characters table.
//
// A generator pairs a measure function with the columns it fills. Per-
// character generators (ValueGenerator) are called for every character; a
// measure function may also take the rows of the whole trial
// (TrialExtraValues) and/or the character's own row (ExtraValues): which of
// the four call forms a function has is found once, from its signature, when
// the generator is made. Trial-level generators (TrialLevelValueGenerator)
// are called once per trial.
//
// Rows are built generator by generator, so a generator sees the fixed
// columns and the values of every earlier generator, never its own.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "common/utils.hpp"
#include "common/value.hpp"
#include "codedsession/coded_trial.hpp"

namespace glyphora::codedsession {

// The rows of one trial, keyed by character number, in the order of the kept
// characters.
class CharRows {
 public:
  // Adds a row; returns it.
  Record& add(int char_num, Record row);
  Record* find(int char_num);
  const Record* find(int char_num) const;
  const std::vector<std::pair<int, std::shared_ptr<Record>>>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  // Rows copied too (the live rows are shared by a plain copy).
  CharRows deep_copy() const;

 private:
  std::vector<std::pair<int, std::shared_ptr<Record>>> items_;
};

// Optional inputs of a measure function, told apart by type.
struct TrialExtraValues {
  const CharRows& rows;
};
struct ExtraValues {
  const Record& row;
};
// The trial-level form: a copy of every row.
struct TrialRowsCopy {
  const CharRows& rows;
};

// What a measure returns: one value, or one value per column.
class MeasureValue {
 public:
  MeasureValue() = default;
  MeasureValue(Value v) : single_(std::move(v)) {}
  MeasureValue(long long v) : single_(v) {}
  MeasureValue(int v) : single_(v) {}
  MeasureValue(double v) : single_(v) {}
  MeasureValue(std::string v) : single_(std::move(v)) {}
  MeasureValue(const char* v) : single_(v) {}
  MeasureValue(std::vector<Value> values) : many_(std::move(values)), is_list_(true) {}

  bool is_list() const { return is_list_; }
  const Value& single() const { return single_; }
  const std::vector<Value>& values() const { return many_; }
  std::string text() const;

 private:
  Value single_;
  std::vector<Value> many_;
  bool is_list_ = false;
};

// Column names: one name or a collection of names.
class OutFields {
 public:
  OutFields(std::string name) : names_{std::move(name)} {}
  OutFields(const char* name) : names_{name} {}
  OutFields(std::initializer_list<std::string> names) : names_(names) {}
  template <class C>
    requires(!std::is_convertible_v<const C&, std::string>)
  OutFields(const C& names) {
    if constexpr (requires { std::begin(names); std::end(names); }) {
      if constexpr (std::is_convertible_v<decltype(*std::begin(names)), std::string>) {
        names_.assign(std::begin(names), std::end(names));
        return;
      }
    }
    throw InvalidValue("Invalid \"out_fields\" argument - expecting either a field name or a list of field names");
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

class BaseValueGenerator {
 public:
  virtual ~BaseValueGenerator() = default;

  const std::vector<std::string>& out_fields() const { return out_fields_; }
  bool save_as_char_attr = false;
  // The function's text form, used in messages.
  const std::string& name() const { return name_; }

  // Values of the kept characters of one trial, in their order.
  virtual std::vector<MeasureValue> generate_values(const CodedTrial& trial, const std::vector<CharacterPtr>& kept,
                                                    const CharRows& rows) const = 0;

  // Stores one character's value(s) into its row (and, when asked, on the
  // character).
  void save_values_on_character(const MeasureValue& gen_values, Character& character, Record& csv_row) const;

 protected:
  BaseValueGenerator(OutFields out_fields, std::string name);
  // Checks the one-column / several-columns rule for a returned value.
  void check_shape(const MeasureValue& v) const;

 private:
  std::vector<std::string> out_fields_;
  std::string name_;
};
using ValueGeneratorPtr = std::shared_ptr<BaseValueGenerator>;

class ValueGenerator : public BaseValueGenerator {
 public:
  using Func = std::function<MeasureValue(const CodedTrial&, const Character&, const CharRows&, const Record&)>;

  template <class F>
  ValueGenerator(F func, OutFields out_fields, std::string name = "")
      : BaseValueGenerator(std::move(out_fields), name.empty() ? "<measure function>" : std::move(name)),
        func_(adapt(std::move(func))) {}

  std::vector<MeasureValue> generate_values(const CodedTrial& trial, const std::vector<CharacterPtr>& kept,
                                            const CharRows& rows) const override;

 private:
  template <class F>
  static Func adapt(F func) {
    using T = const CodedTrial&;
    using C = const Character&;
    if constexpr (std::is_invocable_v<F&, T, C, TrialExtraValues, ExtraValues>) {
      return [func](T t, C c, const CharRows& rows, const Record& row) mutable {
        return MeasureValue(func(t, c, TrialExtraValues{rows}, ExtraValues{row}));
      };
    } else if constexpr (std::is_invocable_v<F&, T, C, TrialExtraValues>) {
      return [func](T t, C c, const CharRows& rows, const Record&) mutable {
        return MeasureValue(func(t, c, TrialExtraValues{rows}));
      };
    } else if constexpr (std::is_invocable_v<F&, T, C, ExtraValues>) {
      return [func](T t, C c, const CharRows&, const Record& row) mutable {
        return MeasureValue(func(t, c, ExtraValues{row}));
      };
    } else {
      static_assert(std::is_invocable_v<F&, T, C>, "a measure function takes (trial, character[, extra values])");
      return [func](T t, C c, const CharRows&, const Record&) mutable { return MeasureValue(func(t, c)); };
    }
  }

  Func func_;
};

class TrialLevelValueGenerator : public BaseValueGenerator {
 public:
  // Returns one MeasureValue for all characters, or one per character.
  using Func = std::function<std::vector<MeasureValue>(const CodedTrial&, const CharRows&)>;

  template <class F>
  TrialLevelValueGenerator(F func, OutFields out_fields, bool same_value_for_all_chars = true, std::string name = "")
      : BaseValueGenerator(std::move(out_fields), name.empty() ? "<measure function>" : std::move(name)),
        same_value_for_all_chars(same_value_for_all_chars),
        func_(adapt(std::move(func))) {}

  bool same_value_for_all_chars;

  std::vector<MeasureValue> generate_values(const CodedTrial& trial, const std::vector<CharacterPtr>& kept,
                                            const CharRows& rows) const override;

 private:
  template <class R>
  static std::vector<MeasureValue> as_list(R&& r) {
    if constexpr (std::is_convertible_v<R, MeasureValue>)
      return {MeasureValue(std::forward<R>(r))};
    else
      return std::vector<MeasureValue>(r.begin(), r.end());
  }
  template <class F>
  static Func adapt(F func) {
    if constexpr (std::is_invocable_v<F&, const CodedTrial&, TrialRowsCopy>) {
      return [func](const CodedTrial& t, const CharRows& rows) mutable {
        const CharRows copy = rows.deep_copy();
        return as_list(func(t, TrialRowsCopy{copy}));
      };
    } else {
      static_assert(std::is_invocable_v<F&, const CodedTrial&>, "a trial measure takes (trial[, rows])");
      return [func](const CodedTrial& t, const CharRows&) mutable { return as_list(func(t)); };
    }
  }

  Func func_;
};

// Builds the rows of every kept trial with the generators and, given a file
// name, writes them (anew, or appended under the existing header). The file is
// written only after every trial succeeded.
void generate_char_level_custom_values(
    const std::vector<CodedTrialPtr>& trials, const std::vector<ValueGeneratorPtr>& value_generators,
    const std::function<bool(const CodedTrial&)>& trial_filter = nullptr,
    const std::function<bool(const Character&, const CodedTrial&)>& char_filter = nullptr,
    const std::optional<std::string>& out_filename = std::nullopt, bool append = false);

// The rows of one trial, in the order of its kept characters.
// The rows of one trial, as below; a measure that cannot be computed (a
// character without points) fails naming the trial and its file.
CharRows rows_of_trial(const CodedTrial& trial, const std::vector<ValueGeneratorPtr>& value_generators,
                       const std::function<bool(const Character&, const CodedTrial&)>& char_filter);

namespace detail {
// The columns and the rows (as CSV text) that generate_char_level_custom_values writes.
struct CharTable {
  std::vector<std::string> columns;
  std::string rows;
};
// The table's columns: the fixed ones, then each generator's.
std::vector<std::string> char_level_columns(const std::vector<ValueGeneratorPtr>& value_generators);
// Appends one trial's rows under those columns (none for a trial without characters).
void append_char_rows(std::string& out, const std::vector<std::string>& columns, const CodedTrial& trial,
                      const std::vector<ValueGeneratorPtr>& value_generators,
                      const std::function<bool(const Character&, const CodedTrial&)>& char_filter);
CharTable char_level_table(const std::vector<CodedTrialPtr>& trials,
                            const std::vector<ValueGeneratorPtr>& value_generators,
                            const std::function<bool(const CodedTrial&)>& trial_filter,
                            const std::function<bool(const Character&, const CodedTrial&)>& char_filter);
CharRows apply_value_generators_to_trial(const CodedTrial& trial,
                                          const std::vector<ValueGeneratorPtr>& value_generators,
                                          const std::function<bool(const Character&, const CodedTrial&)>& char_filter);
}  // namespace detail

// Fills the "char" column from the response.
namespace detail {
void populate_response(const CodedTrial& trial, const std::vector<CharacterPtr>& kept, CharRows& rows);
}  // namespace detail

// The rows of one trial, in the order of its kept characters: the fixed
// columns and every generator's columns.
inline CharRows trial_char_rows(const CodedTrial& trial, const std::vector<ValueGeneratorPtr>& value_generators,
                                const std::function<bool(const Character&, const CodedTrial&)>& char_filter = nullptr) {
  return detail::apply_value_generators_to_trial(trial, value_generators, char_filter);
}

// The six fixed columns of every row.
extern const std::vector<std::string> fixed_char_columns;

}  // namespace glyphora::codedsession
