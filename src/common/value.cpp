/*
 * Writes cells as file or debug text and finds row values by scanning the columns in order for an
 * exact name.
 */
#include "common/value.hpp"

#include "common/numformat.hpp"

#include <ostream>

namespace glyphora {

std::string Value::to_string() const {
  if (is_empty()) return {};
  if (is_int()) return std::to_string(as_int());
  if (is_double()) return numformat::repr(as_double());
  return as_text();
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
  if (v.is_empty()) return os << "None";
  if (v.is_text()) return os << '\'' << v.as_text() << '\'';
  return os << v.to_string();
}

void Record::set(std::string_view name, Value value) {
  for (auto& [n, v] : items_)
    if (n == name) {
      // Replaced in place, so the column keeps its position.
      v = std::move(value);
      return;
    }
  items_.emplace_back(std::string(name), std::move(value));
}

// The pointer leads into the row's own storage; adding a column later can invalidate it.
const Value* Record::find(std::string_view name) const {
  for (const auto& [n, v] : items_)
    if (n == name) return &v;
  return nullptr;
}

const Value& Record::get(std::string_view name) const {
  // Static, so that the returned reference outlives the call.
  static const Value empty;
  const Value* v = find(name);
  return v ? *v : empty;
}

}  // namespace glyphora
