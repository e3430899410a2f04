#pragma once
// Tidy tables of session folders for analysis elsewhere: one row per sample,
// stroke, character or sub-trial, with the identifiers as columns, built
// column-wise one sub-trial at a time so that a table of any length is made
// in constant memory. The command line writes them as TSV or CSV with a JSON
// sidecar; the Python module hands the same columns to numpy.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/datatypes.hpp"
#include "encoder/letters.hpp"
#include "rawsession/description.hpp"

namespace glyphora::analysis {

enum class TidyTable { samples, strokes, characters, trials };
std::string_view name(TidyTable table);
std::optional<TidyTable> tidy_table_named(std::string_view name);

// A column: whole numbers (never missing), numbers (NaN is a missing cell),
// or text (codes into the table's dictionary of texts).
struct TidyColumn {
  enum class Type { whole, number, text };
  std::string name;
  Type type;
  std::string unit;     // "" for none
  std::string meaning;  // for the sidecar
  int decimals = -1;    // numbers written rounded to this many decimals; -1: as they are
};

// One session folder of a table: block b is the folder's place among them.
struct TidySession {
  std::string dir;
  int block = 1;
  bool coded = false;
  encoder::Proposal proposal = encoder::Proposal::standard;  // raw folders: the segmentation proposed
  std::optional<rawsession::SessionDescription> description;

  std::string name() const;         // the folder's own name
  std::string participant() const;  // "" when not known
  // Tablet units per millimetre along x and y, when the description gives them.
  std::optional<double> units_per_mm_x() const;
  std::optional<double> units_per_mm_y() const;
};

// Opens a folder as a session of a table: raw or coded, its description
// read. Fails naming the folder when it is neither.
TidySession open_tidy_session(const std::string& dir, int block, encoder::Proposal proposal);

// Memory for long columns: on Linux in huge pages where the system allows,
// since taking hundreds of megabytes of fresh memory a page at a time costs
// more than filling it.
void* column_allocate(std::size_t bytes);
void column_free(void* p, std::size_t bytes) noexcept;
template <typename T>
struct ColumnAllocator {
  using value_type = T;
  ColumnAllocator() = default;
  template <typename U>
  ColumnAllocator(const ColumnAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(column_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { column_free(p, n * sizeof(T)); }
  bool operator==(const ColumnAllocator&) const = default;
};
template <typename T>
using ColumnVector = std::vector<T, ColumnAllocator<T>>;

// The rows of some sub-trials, column by column.
struct TidyChunk {
  std::size_t rows = 0;
  std::vector<ColumnVector<std::int64_t>> wholes;  // by the column's place among the whole ones
  std::vector<ColumnVector<double>> numbers;       // among the number ones
  std::vector<ColumnVector<std::uint32_t>> texts;  // among the text ones: codes into TidyBuilder::texts()
  void clear();
};

// How the samples were taken, over every sub-trial of the table.
struct SamplingSummary {
  std::uint64_t samples = 0;
  std::uint64_t intervals = 0;      // between consecutive samples of a sub-trial
  double time_spanned = 0;          // the sum of those intervals, in seconds
  std::map<std::int64_t, std::uint64_t> interval_counts;  // by interval in microseconds
  void add(const std::vector<encoder::Sample>& samples);
  std::optional<double> median_rate_hz() const;  // 1 / the median interval
  std::optional<double> mean_rate_hz() const;    // intervals / time spanned
};

class TidyBuilder {
 public:
  // `with_mm`: the millimetre columns (empty cells for sessions without units);
  // `sampling`: keep the summary of the sampling (for a sidecar).
  TidyBuilder(TidyTable table, bool with_mm, bool sampling = true);
  TidyTable table() const { return table_; }
  const std::vector<TidyColumn>& columns() const { return columns_; }
  // Where column c stands among the columns of its type.
  std::size_t slot(std::size_t c) const { return slots_[c]; }
  const std::vector<std::string>& texts() const { return texts_; }
  const SamplingSummary& sampling() const { return sampling_; }
  // Adds the rows of one sub-trial of `session` to `chunk`.
  void add(const TidySession& session, const encoder::CodedTrial& trial, TidyChunk& chunk);
  // An empty chunk shaped for this table's columns.
  TidyChunk chunk() const;
  // How many rows add() gives a sub-trial, for reserving room beforehand.
  std::size_t rows_of(const encoder::CodedTrial& trial) const;
  void reserve(TidyChunk& chunk, std::size_t rows) const;

 private:
  std::uint32_t code(const std::string& text);
  TidyTable table_;
  bool with_mm_, keep_sampling_;
  std::vector<TidyColumn> columns_;
  std::vector<std::size_t> slots_;
  std::vector<std::string> texts_;
  std::map<std::string, std::uint32_t> codes_;
  SamplingSummary sampling_;
};

// Every sub-trial of a session in order, as coded (a coded folder) or as
// proposed (a raw folder, each trial one sub-trial numbered 1), read one
// trial at a time. Trials without samples give nothing.
void for_each_sub_trial(const TidySession& session, const std::function<void(const encoder::CodedTrialPtr&)>& each);

// A cell of the table as text: whole numbers as such, numbers in their
// shortest form without a point when whole and rounded to the column's
// decimals, missing numbers empty.
void append_cell(std::string& out, const TidyBuilder& builder, const TidyChunk& chunk, std::size_t column,
                 std::size_t row);

// The sidecar of a written table: its columns with unit and meaning, the
// sampling, the sessions with their devices and participants, the program
// and the command.
std::string sidecar_text(const TidyBuilder& builder, const std::vector<TidySession>& sessions, std::uint64_t rows,
                         const std::string& table_file, const std::string& command);

}  // namespace glyphora::analysis
