#pragma once
// The strokes table and the coded trajectory files: their rows written
// from a coded sub-trial, and read back.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "common/files.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::codedsession {

using rawsession::RawTrial;

// --- strokes table and coded trajectory files ----------------------------------------------

extern const std::vector<std::string> strokes_cols;


// Path of the sub-trial's coded trajectory file: folder, "/", name.
std::string create_traj_file_name(const std::string& out_dir, int sub_trial_num, const RawTrial& trial,
                                  long long trial_id);
std::string create_traj_file_name(const std::string& out_dir, int sub_trial_num, const std::string& target_id,
                                  long long trial_id);

// The coded trajectory file of a sub-trial's coded strokes (numbered and
// with their character numbers).
std::string trajectory_text(const std::vector<StrokePtr>& strokes);

// The strokes-table rows of a sub-trial.
std::string strokes_rows_text(const std::vector<StrokePtr>& strokes, long long trial_id, int sub_trial_num);

using TrialKey = std::pair<long long, int>;  // (trial_id, sub_trial_num)

// The strokes of every pair, in file order, without points.
namespace detail {
std::map<TrialKey, std::vector<StrokePtr>> load_strokes_file(const std::string& dir_name);
}  // namespace detail

// A folder's strokes table, read through once to check every row and to
// note where each pair's rows lie, then read a pair at a time from there:
// its memory is a few numbers a sub-trial, whatever the table's size. (A
// table with bytes that are not UTF-8 is held whole: its positions are no
// longer the file's once they are dropped.)
class StrokesTable {
 public:
  explicit StrokesTable(const std::string& dir_name);
  StrokesTable(StrokesTable&&) noexcept;
  ~StrokesTable();
  // A pair's rows, read from the table by rows_of() and made into strokes
  // by strokes(), which touches nothing of the table's (a worker thread
  // makes them while the table reads on).
  class PairRows {
   public:
    // In file order.
    std::vector<StrokePtr> strokes() const;

   private:
    friend class StrokesTable;
    std::string text_;  // the header and the pair's rows
    std::string path_;
    std::optional<std::vector<StrokePtr>> made_;  // of a table held whole
  };
  // Absent when the table has no row for the pair.
  std::optional<PairRows> rows_of(const TrialKey& key);

 private:
  // Bytes of consecutive rows of one pair; 24 bytes, one or so a sub-trial.
  struct Run {
    long long trial_id = 0;
    std::uint64_t begin = 0;
    std::uint32_t length = 0;
    int sub = 0;
    TrialKey key() const { return {trial_id, sub}; }
  };
  std::string path_;
  std::unique_ptr<files::PieceReader> file_;
  std::string header_;      // the table's first line, which the rows of a run are read under
  std::vector<Run> runs_;   // by pair, each pair's in file order
  std::optional<std::map<TrialKey, std::vector<StrokePtr>>> whole_;
};

// The points of a coded trajectory file by stroke number.
namespace detail {
std::map<int, std::vector<Sample>> load_traj_points(const std::string& filename);
}  // namespace detail

// The points of the strokes in their order, for CodedTrial::set_points;
// nothing (with a console line) when the file holds no point.
namespace detail {
struct StrokePoints {
  std::vector<Sample> samples;
  std::vector<std::size_t> counts;
};
// Each inconsistency with strokes.csv (points of a stroke that it does not
// list, a stroke on paper without points) is added to `problems`, naming the
// file, `trial` and the stroke. A stroke in the air without points is what a
// trial that starts on paper is saved with, and no problem.
std::optional<StrokePoints> load_stroke_points(const std::string& traj_filename,
                                             const std::vector<StrokePtr>& trial_strokes,
                                             std::vector<std::string>* problems = nullptr,
                                             const std::string& trial = {});
// The same from the file's points already read (load_traj_points).
std::optional<StrokePoints> stroke_points_of(std::map<int, std::vector<Sample>> points,
                                           const std::string& traj_filename,
                                           const std::vector<StrokePtr>& trial_strokes,
                                           std::vector<std::string>* problems = nullptr,
                                           const std::string& trial = {});
}  // namespace detail

}  // namespace glyphora::codedsession
