#pragma once
// Writing a raw session folder, for every writer of the format (the
// recorder's session, import, the corpus generator): the text of its index,
// trajectory and targets files, and the folder open for writing.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_lock.hpp"
#include "rawsession/format.hpp"

namespace glyphora::rawsession {

// A sample value as the raw folder holds positions and pressure: whole
// numbers without a decimal point, others in their shortest form.
std::string sample_value_text(double v);
// The largest magnitude of a sample value that the reader takes.
inline constexpr double max_sample_value = 1e15;
// Why a sample value cannot be written (not a finite number from -1e15 to
// 1e15, the reader's range); absent when it can.
std::optional<std::string> sample_value_problem(double v);

// The trajectory file's header line, and one sample's line (time in seconds),
// with the pen columns given after the four (pen_columns(), in their order);
// a missing value (NaN) is an empty cell.
std::string trajectory_header_text(const std::vector<std::string>& pen = {});
std::string trajectory_row_text(double x, double y, double pressure, double time, std::span<const double> pen = {});

// The index, header and rows, in the order given.
std::string index_text(const std::vector<IndexRow>& rows);

// One row of the targets copies ("Original_targets_file_copy.csv",
// "remaining_targets.csv").
struct TargetRow {
  std::string target_id, target, sound_file_name;
};
std::string targets_text(const std::vector<TargetRow>& rows);

// A raw session folder open for writing: one writer at a time holds it
// (FolderBusy when another writer has it; a killed writer never leaves it
// locked). Each file is replaced whole, through a temporary file renamed
// over the old one, so a crash never leaves a truncated file.
class RawFolder {
 public:
  static RawFolder open_for_writing(const std::string& dir);

  const std::string& dir() const { return lock_->folder(); }
  std::string path_of(std::string_view name) const;

  void write_index(const std::vector<IndexRow>& rows) const;
  void write_targets(std::string_view file_name, const std::vector<TargetRow>& rows) const;
  void write_file(std::string_view file_name, std::string_view content) const;

 private:
  explicit RawFolder(std::unique_ptr<files::FolderLock> lock) : lock_(std::move(lock)) {}
  std::unique_ptr<files::FolderLock> lock_;
};

}  // namespace glyphora::rawsession
