#pragma once
// Loosely typed cells: a row of a table whose columns are found by name and
// whose values are empty, whole numbers, floating-point numbers or texts.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <unordered_map>
#include <vector>

namespace glyphora {

class Value {
 public:
  Value() = default;
  Value(long long v) : v_(v) {}
  Value(int v) : v_(static_cast<long long>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  bool is_empty() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<long long>(v_); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_number() const { return is_int() || is_double(); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  long long as_int() const { return std::get<long long>(v_); }
  double as_double() const { return std::get<double>(v_); }
  // A whole number widened, or the double itself.
  double as_number() const { return is_int() ? static_cast<double>(as_int()) : as_double(); }
  const std::string& as_text() const { return std::get<std::string>(v_); }

  // The value as a file cell: empty, plain decimal, shortest round-trip form
  // with a point (3.0), or the text itself.
  std::string to_string() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, long long, double, std::string> v_;
};

// Debug form: texts quoted, empty as None.
std::ostream& operator<<(std::ostream& os, const Value& v);

// A row: values keyed by column name, in column order.
class Record {
 public:
  // Sets the value, adding the column at the end when it is new.
  void set(std::string_view name, Value value);
  const Value* find(std::string_view name) const;
  // The value, or an empty one when the column is absent.
  const Value& get(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }

  friend bool operator==(const Record& a, const Record& b) { return a.items_ == b.items_; }

 private:
  std::vector<std::pair<std::string, Value>> items_;
  // By name once a record is wide (a table with thousands of columns): a
  // record then costs its width, not its square.
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace glyphora
