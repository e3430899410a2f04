/*
 * Turns a table file into the list of targets by finding its columns by header name, so their
 * order and any extra columns don't matter. A missing required column comes back as the error
 * pair, while a failure in read_table passes through to the caller.
 */
#include "tables/targets.hpp"

#include <map>
#include <string_view>

#include "common/error.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "rawsession/reader.hpp"
#include "tables/table_reader.hpp"

namespace glyphora::tables {

using recording::Target;

const std::vector<std::string> targets_file_converters = {"target_id", "target", "sound_file_name"};

LoadedTargets load_targets(const std::string& targets_file_path) {
  const tables::Table table = tables::read_table(targets_file_path);
  const int id_col = table.column("target_id");
  const int target_col = table.column("target");
  if (id_col < 0 || target_col < 0)
    return {std::nullopt, std::nullopt,
            std::make_pair(std::string("Wrong targets file format"),
                           std::string("targets file must contain the following fields: 'target_id', 'target'.\n"
                                       "Optional field: 'sound_file_name'"))};
  const int sound_col = table.column("sound_file_name");
  std::vector<Target> targets;
  for (const auto& row : table.rows) {
    // Every cell of the three columns is taken as text.
    std::string sound = sound_col >= 0 ? tables::cell_text(row[static_cast<std::size_t>(sound_col)]) : "";
    // A cell holding exactly this text ends up like an empty one: no sound name.
    if (sound == "nan") sound.clear();
    // Only the target text is trimmed; the id and sound name keep their surrounding spaces.
    targets.emplace_back(tables::cell_text(row[static_cast<std::size_t>(id_col)]),
                         std::string(text::trim(tables::cell_text(row[static_cast<std::size_t>(target_col)]))),
                         std::move(sound));
  }
  // The flag tells that the column exists, even if its cells are all empty.
  return {std::move(targets), sound_col >= 0, std::nullopt};
}

}  // namespace glyphora::tables
