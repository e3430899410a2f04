#pragma once
// Tidy tables of session folders for analysis elsewhere: one row per sample,
// stroke, character or sub-trial, with the identifiers as columns, built
// column-wise one sub-trial at a time so that a table of any length is made
// in constant memory. The command line writes them as TSV or CSV with a JSON
// sidecar; the Python module hands the same columns to numpy.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "coding/letters.hpp"
#include "rawsession/description.hpp"
#include "sessions/session_source.hpp"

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
  int block = 1;
  // The folder, its kind and description, and where its sub-trials come
  // from (a raw folder's: the proposal chosen).
  sessions::SessionSource source;
  // The pen columns its trajectory files record (raw folders only).
  std::vector<std::string> pen_columns;

  const std::string& dir() const { return source.dir(); }
  bool coded() const { return source.coded(); }
  const std::optional<rawsession::SessionDescription>& description() const { return source.description(); }

  std::string name() const;         // the folder's own name
  std::string participant() const;  // "" when not known
  // Tablet units per millimetre along x and y, when the description gives them.
  std::optional<double> units_per_mm_x() const;
  std::optional<double> units_per_mm_y() const;
};

// Opens a folder as a session of a table: raw or coded, its description
// read. Fails naming the folder when it is neither.
TidySession open_tidy_session(const std::string& dir, int block, sessions::ProposalChoice proposal = {});
// The pen columns some of the sessions record, in their usual order.
std::vector<std::string> pen_columns_of(const std::vector<TidySession>& sessions);

// Long columns are sized first and then written by several threads: new
// elements are left unset, not zeroed in one thread beforehand (taking
// fresh memory is most of the work, and it is shared out that way).
template <typename T>
struct ColumnAllocator {
  using value_type = T;
  ColumnAllocator() = default;
  template <typename U>
  ColumnAllocator(const ColumnAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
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
  std::uint64_t intervals = 0;  // between consecutive samples of a sub-trial
  std::map<std::int64_t, std::uint64_t> interval_counts;  // by interval in microseconds
  void add(const std::vector<coding::Sample>& samples);
  // Counts only: summaries of parts merge in any order to the whole's.
  void merge(const SamplingSummary& other);
  std::optional<double> median_rate_hz() const;  // 1 / the median interval
  // 1 / the mean interval, the gaps (over four times the median, and at
  // least 20 ms) left out, as validate-raw --quality gives it.
  std::optional<double> mean_rate_hz() const;
};

class TidyBuilder {
 public:
  // `with_mm`: the millimetre columns (empty cells for sessions without units);
  // `sampling`: keep the summary of the sampling (for a sidecar).
  // `pen`: the pen columns of the samples table (rawsession::pen_columns()
  // that some session records), after the others.
  TidyBuilder(TidyTable table, bool with_mm, bool sampling = true, const std::vector<std::string>& pen = {});
  TidyTable table() const { return table_; }
  const std::vector<TidyColumn>& columns() const { return columns_; }
  // Where column c stands among the columns of its type.
  std::size_t slot(std::size_t c) const { return slots_[c]; }
  const std::vector<std::string>& texts() const { return texts_; }
  const SamplingSummary& sampling() const { return sampling_; }
  // Adds the rows of one sub-trial of `session` to `chunk`.
  void add(const TidySession& session, const codedsession::CodedTrial& trial, TidyChunk& chunk);

  // The dictionary's codes a sub-trial's rows use.
  struct TrialCodes {
    std::uint32_t session, participant, no_letter;
    std::map<int, std::uint32_t> letters;  // by character number
    // The trials table's: target_id, target, rc and response.
    std::uint32_t target_id = 0, target = 0, rc = 0, response = 0;
    std::uint32_t letter(int char_num) const {
      const auto it = letters.find(char_num);
      return it == letters.end() ? no_letter : it->second;
    }
  };
  // add() in parts, so that rows are made on other threads: begin()
  // changes the dictionary and is called for each sub-trial in order on one
  // thread; fill() changes nothing of the builder's; the sampling of the
  // sub-trials filled is counted beside (SamplingSummary::add) and merged
  // here.
  TrialCodes begin(const TidySession& session, const codedsession::CodedTrial& trial);
  void fill(const TidySession& session, const codedsession::CodedTrial& trial, const TrialCodes& codes,
            TidyChunk& chunk) const;
  void add_sampling(const SamplingSummary& part) {
    if (keep_sampling_) sampling_.merge(part);
  }
  // Adds the rows of many sub-trials at once (a table in memory), several
  // at a time on worker threads where the table allows.
  void add_all(const TidySession& session, const std::vector<codedsession::CodedTrialPtr>& trials, TidyChunk& chunk);
  // An empty chunk shaped for this table's columns.
  TidyChunk chunk() const;
  // How many rows add() gives a sub-trial, for reserving room beforehand.
  std::size_t rows_of(const codedsession::CodedTrial& trial) const;
  void reserve(TidyChunk& chunk, std::size_t rows) const;

 private:
  // Writes one row's cells column by column (in the .cpp).
  class RowWriter;
  void add_trial_row(const codedsession::CodedTrial& trial, const TrialCodes& codes, RowWriter& row) const;
  void add_character_rows(const codedsession::CodedTrial& trial, const TrialCodes& codes, RowWriter& row) const;
  void add_stroke_rows(const codedsession::CodedTrial& trial, const TrialCodes& codes, RowWriter& row) const;
  void fill_samples(const TidySession& session, const codedsession::CodedTrial& trial, const TrialCodes& codes,
                    TidyChunk& chunk, std::size_t base) const;
  std::uint32_t code(const std::string& text);
  TidyTable table_;
  bool with_mm_, keep_sampling_;
  std::vector<std::string> pen_;
  std::vector<TidyColumn> columns_;
  std::vector<std::size_t> slots_;
  std::vector<std::string> texts_;
  std::map<std::string, std::uint32_t> codes_;
  SamplingSummary sampling_;
};

// Every sub-trial of a session in order, as coded (a coded folder) or as
// proposed (a raw folder, each trial one sub-trial numbered 1), read one
// trial at a time. Trials without samples give nothing.
void for_each_sub_trial(const TidySession& session, const std::function<void(const codedsession::CodedTrialPtr&)>& each);

// The rows of a chunk as delimited text (tab or comma), a line each:
// whole numbers as such, numbers in their shortest exact form without a
// point when whole (rounded first to the column's decimals), missing
// numbers empty, texts quoted as CSV quotes them when they hold the
// delimiter, a quote or a line break. `cells` are the dictionary's texts
// as cells, made beforehand (extend_cells) for every text the chunk's codes
// name: nothing of the builder's that begin() changes is touched, so rows
// are formatted on other threads while the builder goes on.
void append_rows(std::string& out, const TidyBuilder& builder, const TidyChunk& chunk, char delimiter,
                 const std::vector<std::string>& cells);
// Makes the cells of the builder's texts that `cells` lacks.
void extend_cells(const TidyBuilder& builder, char delimiter, std::vector<std::string>& cells);
// The header line.
void append_header(std::string& out, const TidyBuilder& builder, char delimiter);

// The sidecar of a written table: its columns with unit and meaning, the
// sampling, the sessions with their devices and participants, the program
// and the command.
std::string sidecar_text(const TidyBuilder& builder, const std::vector<TidySession>& sessions, std::uint64_t rows,
                         const std::string& table_file, const std::string& command,
                         std::optional<std::uint64_t> table_bytes = std::nullopt);

}  // namespace glyphora::analysis
