// Tidy tables of session folders (one row per sample, stroke, character or
// sub-trial) as TSV or CSV, with a JSON sidecar of units and sampling.

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/tidy.hpp"
#include "commands.hpp"
#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"
#include "registry.hpp"

namespace fs = std::filesystem;

namespace glyphora::cli {

namespace {

// Looks at the last extension only, in any letter case: T.CSV counts, t.csv.tsv does not. The cast
// to unsigned char is needed because tolower is undefined for negative values, which bytes beyond
// ASCII can have.
bool ends_with_csv(const std::string& path) {
  std::string ext = files::utf8_of(files::fs_path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

// Quotes a word so that the command recorded in the sidecar can be pasted into a POSIX shell.
// Plain words stay as they are, an empty one becomes '', and a single quote closes the quoting, is
// escaped and opens it again: it's becomes 'it'\''s'.
std::string shell_word(const std::string& w) {
  if (!w.empty() && w.find_first_of(" \t\n'\"\\$`;&|<>()*?[]#~") == std::string::npos) return w;
  std::string out = "'";
  for (const char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Buffers kept from one batch to the next: taken and given back in the
// workers' heaps for every batch, their memory stayed there in pieces and a
// long export grew by it.
template <class T>
class Spares {
 public:
  std::optional<T> take() {
    const std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.back());
    items_.pop_back();
    return item;
  }
  void give(T&& item) {
    const std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }

 private:
  std::mutex mutex_;
  std::vector<T> items_;
};

}  // namespace

int export_tables(const ExportOptions& opt, std::ostream& out, std::ostream& err) {
  const analysis::TidyTable table = opt.table;
  // Where the sidecar goes: named, or beside a file named with -o.
  std::optional<std::string> sidecar = opt.sidecar;
  // A descriptor link, a FIFO or a device gets none unless it is named.
  if (!sidecar && opt.output && !files::is_stream_output(*opt.output))
    sidecar = files::utf8_of(files::fs_path(*opt.output).replace_extension(".json"));
  for (const std::optional<std::string>* path : {&opt.output, static_cast<const std::optional<std::string>*>(&sidecar)})
    if (*path && refuses_session_file(**path, opt.dirs, err)) return 2;
  if (opt.output && sidecar) {
    if (files::same_file(*opt.output, *sidecar)) {
      err << format("The table and its sidecar would both be {}: name the table with .tsv or .csv", *sidecar) << '\n';
      return 2;
    }
  }
  // Every folder is opened before anything is written.
  std::vector<analysis::TidySession> sessions;
  for (std::size_t b = 0; b < opt.dirs.size(); ++b)
    sessions.push_back(analysis::open_tidy_session(opt.dirs[b], static_cast<int>(b) + 1, opt.proposal));
  bool with_mm = false;
  for (const auto& s : sessions) with_mm = with_mm || (s.units_per_mm_x() && s.units_per_mm_y());
  analysis::TidyBuilder builder(table, with_mm, true, analysis::pen_columns_of(sessions));
  const char delimiter = opt.output && ends_with_csv(*opt.output) ? ',' : '\t';

  std::unique_ptr<files::StreamedOutput> file;
  if (opt.output) file = std::make_unique<files::StreamedOutput>(*opt.output);
  std::uint64_t rows = 0;
  // Each batch of sub-trials is made into rows and formatted as text on the
  // pool, a few batches ahead, and the text is written in order on a thread
  // of its own. Only what changes the builder (the dictionary) is done here,
  // in order.
  struct Formatted {
    std::string text;
    analysis::SamplingSummary sampling;  // of the batch's sub-trials
  };
  auto write = [&](std::string_view piece) {
    if (file)
      file->write(piece);
    else
      out << piece;
  };
  std::string text;  // short pieces gathered
  auto flush = [&] {
    write(text);
    text.clear();
  };
  analysis::append_header(text, builder, delimiter);
  analysis::SamplingSummary sampling;
  Spares<std::string> texts;
  Spares<analysis::TidyChunk> chunks;
  tasks::Pool pool;
  tasks::InOrder<Formatted> writer(pool.workers() + 2, [&](Formatted&& f) {
    sampling.merge(f.sampling);
    // A batch of samples is written as it is; short pieces are gathered first.
    if (f.text.size() >= (1u << 16)) {
      flush();
      write(f.text);
    } else {
      text += f.text;
      if (text.size() > (1u << 20)) flush();
    }
    f.text.clear();
    texts.give(std::move(f.text));
  });
  // The dictionary's texts as cells, made once each; a task keeps the cells of its time.
  auto cells = std::make_shared<const std::vector<std::string>>();
  // Sub-trials go to the pool in batches of some thousand rows: a task for
  // each would cost more in waking a worker than the work it gives.
  struct Batch {
    std::vector<std::pair<codedsession::CodedTrialPtr, analysis::TidyBuilder::TrialCodes>> trials;
    const analysis::TidySession* session = nullptr;
    std::size_t rows = 0;
  };
  Batch batch;
  auto submit = [&] {
    if (batch.trials.empty()) return;
    if (builder.texts().size() > cells->size()) {
      auto more = std::make_shared<std::vector<std::string>>(*cells);
      analysis::extend_cells(builder, delimiter, *more);
      cells = std::move(more);
    }
    writer.give(pool.submit([&builder, &texts, &chunks, b = std::move(batch), cells, delimiter]() mutable {
      std::optional<analysis::TidyChunk> spare = chunks.take();
      analysis::TidyChunk chunk = spare ? std::move(*spare) : builder.chunk();
      builder.reserve(chunk, b.rows);
      Formatted f{texts.take().value_or(std::string()), {}};
      for (const auto& [trial, codes] : b.trials) {
        builder.fill(*b.session, *trial, codes, chunk);
        f.sampling.add(trial->samples());
      }
      b.trials.clear();
      analysis::append_rows(f.text, builder, chunk, delimiter, *cells);
      chunk.clear();
      chunks.give(std::move(chunk));
      return f;
    }));
    batch = {};
  };
  for (const auto& session : sessions) {
    analysis::for_each_sub_trial(session, [&](const codedsession::CodedTrialPtr& trial) {
      batch.session = &session;
      batch.trials.emplace_back(trial, builder.begin(session, *trial));
      const std::size_t n = builder.rows_of(*trial);
      batch.rows += n;
      rows += n;
      // A sub-trial of the smaller tables gives a few rows of much work.
      if (batch.rows >= 8192 || batch.trials.size() >= 64) submit();
    });
    submit();  // a batch holds the sub-trials of one session
  }
  writer.finish();
  flush();
  builder.add_sampling(sampling);

  std::string command = "glyphora export";
  for (const auto& d : opt.dirs) command += " " + shell_word(d);
  command += " --table " + std::string(analysis::name(table));
  command += proposal_words(opt.proposal);
  if (opt.output) command += " -o " + shell_word(*opt.output);
  if (opt.sidecar) command += " --sidecar " + shell_word(*opt.sidecar);
  const std::string table_name = opt.output ? files::utf8_of(files::fs_path(*opt.output).filename()) : "";
  // Both on disk before either is in place, the sidecar put in place first:
  // a table is never left without the sidecar that says what its columns
  // are, and a sidecar left beside an older table (a kill between the two)
  // tells it by its rows and size.
  if (file) file->sync();
  // Standard output's bytes are the stream's to count (line ends may change).
  const std::optional<std::uint64_t> bytes = file ? std::optional<std::uint64_t>(file->written()) : std::nullopt;
  if (sidecar)
    files::write_output(*sidecar, analysis::sidecar_text(builder, sessions, rows, table_name, command, bytes));
  if (file) file->commit();
  if (opt.output) err << format("Wrote {} rows to {}", rows, *opt.output) << '\n';
  if (sidecar) err << format("Wrote {}", *sidecar) << '\n';
  return 0;
}

void add_export(CLI::App& app, CommandTable& table) {
  using Table = analysis::TidyTable;
  auto opt = std::make_shared<ExportOptions>();
  auto* cmd = app.add_subcommand(
      "export", "Tidy tables for analysis: one row per sample, stroke, character or trial, with a JSON sidecar");
  cmd->add_option("DIR", opt->dirs, "Raw folders (the proposed segmentation) or coded folders (the coder's)")
      ->required();
  cmd->add_option("--table", opt->table, "samples, strokes, characters or trials")
      ->transform(choice<Table>({{"samples", Table::samples},
                                 {"strokes", Table::strokes},
                                 {"characters", Table::characters},
                                 {"trials", Table::trials}}))
      ->required();
  add_proposal_options(cmd, opt->proposal);
  cmd->add_option("-o,--output", opt->output,
                  "Write the table to this file (.tsv tab-separated, .csv comma-separated) instead of standard output; "
                  "the sidecar goes beside it as .json");
  cmd->add_option("--sidecar", opt->sidecar, "Write the JSON sidecar to this file");
  table.add(cmd, [opt](const CommandContext& c) { return export_tables(*opt, c.out, c.err); });
}

}  // namespace glyphora::cli
