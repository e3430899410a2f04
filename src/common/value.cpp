/*
 * Turns loosely typed cells into text and keeps rows searchable by column name. A record scans its
 * items until it holds 32 columns, then looks names up in an index of positions. The items keep
 * column order either way.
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

namespace {
constexpr std::size_t wide = 32;  // beyond this many columns, by name
}

void Record::set(std::string_view name, Value value) {
  if (!index_.empty()) {
    // The size is the position a new item will take; a known name keeps its old one.
    const auto [it, fresh] = index_.emplace(std::string(name), items_.size());
    if (fresh)
      items_.emplace_back(std::string(name), std::move(value));
    else
      items_[it->second].second = std::move(value);
    return;
  }
  for (auto& [n, v] : items_)
    if (n == name) {
      v = std::move(value);
      return;
    }
  items_.emplace_back(std::string(name), std::move(value));
  // The 32nd column indexes all 32 at once; from then on the non-empty index_ replaces scanning.
  if (items_.size() >= wide)
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
}

const Value* Record::find(std::string_view name) const {
  if (!index_.empty()) {
    const auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  for (const auto& [n, v] : items_)
    if (n == name) return &v;
  return nullptr;
}

const Value& Record::get(std::string_view name) const {
  // Static, so the returned reference outlives the call.
  static const Value empty;
  const Value* v = find(name);
  return v ? *v : empty;
}

}  // namespace glyphora
