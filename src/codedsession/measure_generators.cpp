/*
 * Builds the character-level table: a row per kept character of each trial, as records and then as
 * CSV text. A row starts with the fixed columns, gets its letter from the response, and is then
 * filled by the generators in list order, each storing its values before the next one runs, so
 * that order matters. Generators and storing code reach a row through its character number in the
 * shared CharRows. The table text is complete in memory before a file is touched, so a measure
 * that throws leaves the file on disk as it was.
 */
#include "codedsession/measure_generators.hpp"

#include <algorithm>

#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

// These names must match the keys set in apply_value_generators_to_trial, since cells are looked
// up by name when a row is written; the order here is the order in the file.
const std::vector<std::string> fixed_char_columns = {"trial_id", "sub_trial_num", "target_id",
                                                     "target",   "char_num",      "char"};

// --- rows ------------------------------------------------------------------------------

Record& CharRows::add(int char_num, Record row) {
  // The record sits behind a shared_ptr, so the returned reference stays valid when the vector
  // grows. Numbers are not checked for duplicates: find would return the first row added.
  items_.emplace_back(char_num, std::make_shared<Record>(std::move(row)));
  return *items_.back().second;
}

Record* CharRows::find(int char_num) {
  for (auto& [num, row] : items_)
    if (num == char_num) return row.get();
  return nullptr;
}

const Record* CharRows::find(int char_num) const {
  for (const auto& [num, row] : items_)
    if (num == char_num) return row.get();
  return nullptr;
}

// add() receives a copy of each record and wraps it in a new pointer, so changes to the result do
// not reach the live rows.
CharRows CharRows::deep_copy() const {
  CharRows out;
  for (const auto& [num, row] : items_) out.add(num, *row);
  return out;
}

// Form used in error messages: the list 3, empty, a reads as [3, None, 'a'].
std::string MeasureValue::text() const {
  if (!is_list_) return single_.is_text() ? "'" + single_.as_text() + "'" : single_.to_string();
  std::string out = "[";
  for (std::size_t i = 0; i < many_.size(); ++i) {
    if (i) out += ", ";
    out += many_[i].is_text() ? "'" + many_[i].as_text() + "'" : many_[i].is_empty() ? "None" : many_[i].to_string();
  }
  return out + "]";
}

// --- generators ----------------------------------------------------------------------------

BaseValueGenerator::BaseValueGenerator(OutFields out_fields, std::string name)
    : out_fields_(out_fields.names()), name_(std::move(name)) {
  if (out_fields_.empty()) throw InvalidValue("No output fields were provided for the value generator");
}

// Compares only the kind of value, one or several; a list of one is refused for a single column.
// The number of values is checked in save_values_on_character, so two values for three columns
// pass here and fail there.
void BaseValueGenerator::check_shape(const MeasureValue& v) const {
  if (out_fields_.size() == 1 && v.is_list())
    throw InvalidValue(format("The generator {} fills one column ({}) but returned several values {}", name_,
                              out_fields_[0], v.text()));
  if (out_fields_.size() > 1 && !v.is_list())
    throw InvalidValue(format("The generator {} fills {} columns but returned one value {}", name_,
                              out_fields_.size(), v.text()));
}

void BaseValueGenerator::save_values_on_character(const MeasureValue& gen_values, Character& character,
                                                  Record& csv_row) const {
  static const char* read_only[] = {"t0", "duration", "pre_char_delay", "post_char_delay"};
  auto store = [&](const std::string& column, const Value& value) {
    csv_row.set(column, value);
    // The reserved names matter only past this point: a column called duration is allowed in the
    // row, but cannot also become a character attribute.
    if (!save_as_char_attr) return;
    for (const char* name : read_only)
      if (column == name) throw Error(format("Can't set attribute '{:}' of character", column));
    character.attributes[column] = value;
  };
  if (out_fields_.size() == 1) {
    store(out_fields_[0], gen_values.single());
    return;
  }
  const auto& values = gen_values.values();
  if (values.size() != out_fields_.size()) {
    std::string names;
    for (std::size_t i = 0; i < out_fields_.size(); ++i) names += (i ? ", " : "") + out_fields_[i];
    throw InvalidValue(format("the generator {:} was expected to return {:} values ({:}) but it returned {:} values ({:})",
                              name_, out_fields_.size(), names, values.size(), gen_values.text()));
  }
  for (std::size_t i = 0; i < values.size(); ++i) store(out_fields_[i], values[i]);
}

std::vector<MeasureValue> ValueGenerator::generate_values(const CodedTrial& trial,
                                                          const std::vector<CharacterPtr>& kept,
                                                          const CharRows& rows) const {
  std::vector<MeasureValue> out;
  out.reserve(kept.size());
  for (const auto& c : kept) {
    // Every kept character must already have a row, because the result of find is dereferenced
    // unchecked. Values are only collected here and saved by the caller afterwards, so the
    // function finds earlier generators' columns in all rows.
    MeasureValue v = func_(trial, *c, rows, *rows.find(c->char_num));
    check_shape(v);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<MeasureValue> TrialLevelValueGenerator::generate_values(const CodedTrial& trial,
                                                                    const std::vector<CharacterPtr>& kept,
                                                                    const CharRows& rows) const {
  std::vector<MeasureValue> result = func_(trial, rows);
  std::vector<MeasureValue> out;
  // The function must return exactly one value, which is repeated for each kept character; it is
  // called and checked even when the filter kept none.
  if (same_value_for_all_chars) {
    if (result.size() != 1)
      throw InvalidValue(format("The trial-level generator {} returned {} values, expecting one", name(), result.size()));
    check_shape(result[0]);
    out.assign(kept.size(), result[0]);
    return out;
  }
  // Without a shared value, the function answers for all characters of the trial, not just the
  // kept ones, although the rows it can see are those of the kept ones. With five characters of
  // which the second and fourth are kept, it returns five values and those at positions 1 and 3
  // are used.
  if (result.size() != trial.characters.size())
    throw InvalidValue(format("The trial-level generator {} returned {} values for {} characters", name(),
                              result.size(), trial.characters.size()));
  if (!result.empty()) check_shape(result[0]);
  for (const auto& c : kept) {
    // Compares pointers, so kept must hold the trial's own character objects.
    const auto pos = std::find(trial.characters.begin(), trial.characters.end(), c) - trial.characters.begin();
    out.push_back(result[static_cast<std::size_t>(pos)]);
  }
  return out;
}

// --- rows of a trial ---------------------------------------------------------------------------

void detail::populate_response(const CodedTrial& trial, const std::vector<CharacterPtr>& kept, CharRows& rows) {
  // Letters are dealt in order to the characters that extend none. For the response "cat" and
  // characters 1 to 4, where 3 extends 2, character 1 gets c, 2 gets a, 4 gets t, and 3 then
  // copies a.
  std::vector<CharacterPtr> base;
  for (const auto& c : kept)
    if (!c->extends) base.push_back(c);
  const std::string& response = trial.response;
  // A letter with its marks is one character's letter.
  const std::vector<std::string> letters = text::letters_of(response);
  // On a count mismatch nothing is guessed and every "char" stays empty. Only kept characters
  // count, so a filter can cause the mismatch too.
  if (letters.size() != base.size()) return;
  for (std::size_t k = 0; k < base.size(); ++k) rows.find(base[k]->char_num)->set("char", letters[k]);
  // Runs after the loop above because it reads the letters set there; if the extended character
  // was filtered out, the cell stays empty.
  for (const auto& c : kept)
    if (c->extends)
      if (const Record* base_row = rows.find(*c->extends)) rows.find(c->char_num)->set("char", base_row->get("char"));
}

CharRows detail::apply_value_generators_to_trial(
    const CodedTrial& trial, const std::vector<ValueGeneratorPtr>& value_generators,
    const std::function<bool(const Character&, const CodedTrial&)>& char_filter) {
  std::vector<CharacterPtr> kept;
  for (const auto& c : trial.characters)
    if (!char_filter || char_filter(*c, trial)) kept.push_back(c);
  CharRows rows;
  for (const auto& c : kept) {
    Record row;
    row.set("trial_id", trial.trial_id);
    row.set("sub_trial_num", trial.sub_trial_num);
    row.set("target_id", trial.target_id);
    row.set("target", trial.stimulus);
    row.set("char_num", c->char_num);
    // Set here because populate_response may return without filling it.
    row.set("char", "");
    rows.add(c->char_num, std::move(row));
  }
  populate_response(trial, kept, rows);
  // Generators form the outer loop so that one generator's values are in all rows before the next
  // reads them. values[i] belongs to kept[i], so generate_values must keep that order and length.
  for (const auto& gen : value_generators) {
    const auto values = gen->generate_values(trial, kept, rows);
    for (std::size_t i = 0; i < kept.size(); ++i)
      gen->save_values_on_character(values[i], *kept[i], *rows.find(kept[i]->char_num));
  }
  return rows;
}

CharRows rows_of_trial(const CodedTrial& trial, const std::vector<ValueGeneratorPtr>& value_generators,
                       const std::function<bool(const Character&, const CodedTrial&)>& char_filter) {
  try {
    return detail::apply_value_generators_to_trial(trial, value_generators, char_filter);
  } catch (const PreconditionFailed& e) {
    // A trial whose files disagree fails in a measure: say which trial.
    throw PreconditionFailed(format("Trial {} (sub-trial {}, {}): {}", trial.trial_id, trial.sub_trial_num,
                                    trial.traj_file_name.to_string(), e.what()));
  }
}

detail::CharTable detail::char_level_table(
    const std::vector<CodedTrialPtr>& trials, const std::vector<ValueGeneratorPtr>& value_generators,
    const std::function<bool(const CodedTrial&)>& trial_filter,
    const std::function<bool(const Character&, const CodedTrial&)>& char_filter) {
  // Checked before char_level_columns, which dereferences each generator.
  if (value_generators.empty()) throw InvalidValue("No value generators were provided");
  for (const auto& g : value_generators)
    if (!g) throw InvalidValue("Invalid value generator (None): expecting a value-genrator object");

  CharTable table;
  table.columns = char_level_columns(value_generators);
  for (const auto& trial : trials) {
    if (trial_filter && !trial_filter(*trial)) continue;
    append_char_rows(table.rows, table.columns, *trial, value_generators, char_filter);
  }
  return table;
}

// Names are not made unique: two generators naming the same column give it twice, both filled from
// the same row entry.
std::vector<std::string> detail::char_level_columns(const std::vector<ValueGeneratorPtr>& value_generators) {
  std::vector<std::string> columns = fixed_char_columns;
  for (const auto& g : value_generators) columns.insert(columns.end(), g->out_fields().begin(), g->out_fields().end());
  return columns;
}

void detail::append_char_rows(std::string& out, const std::vector<std::string>& columns, const CodedTrial& trial,
                              const std::vector<ValueGeneratorPtr>& value_generators,
                              const std::function<bool(const Character&, const CodedTrial&)>& char_filter) {
  // Returns before any generator is called, unlike a trial whose characters are all filtered out.
  if (trial.characters.empty()) return;
  // All rows are computed before the first is appended, so a failing trial adds nothing to out.
  const CharRows rows = rows_of_trial(trial, value_generators, char_filter);
  std::vector<std::string> cells(columns.size());
  for (const auto& [num, row] : rows.items()) {
    for (std::size_t i = 0; i < columns.size(); ++i) cells[i] = row->get(columns[i]).to_string();
    csv::append_row(out, cells, utils::newline());
  }
}

void generate_char_level_custom_values(const std::vector<CodedTrialPtr>& trials,
                                       const std::vector<ValueGeneratorPtr>& value_generators,
                                       const std::function<bool(const CodedTrial&)>& trial_filter,
                                       const std::function<bool(const Character&, const CodedTrial&)>& char_filter,
                                       const std::optional<std::string>& out_filename, bool append) {
  // Runs even without a file name, since generators with save_as_char_attr also leave their values
  // on the characters.
  auto [columns, lines] = char_level_table(trials, value_generators, trial_filter, char_filter);
  if (!out_filename) return;
  const std::string& path = *out_filename;
  // Appending to a file that does not exist becomes a new file, so the header is still written.
  if (!files::is_regular_file(path)) append = false;
  std::string content;
  // The existing header is kept unread, so the generators must give the same columns in the same
  // order as the file.
  if (append) {
    content = files::read_file(path);
    // A last line without its line end would glue the first new row to it.
    if (!content.empty() && content.back() != '\n') content += utils::newline();
  } else {
    csv::append_row(content, columns, utils::newline());
  }
  content += lines;
  files::replace_file(path, content);
}

}  // namespace glyphora::codedsession
