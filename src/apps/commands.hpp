#pragma once
// The commands of the glyphora tool, each returning the process exit code:
// 0 on success, 1 on failure (message on err), 2 on a usage error.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/tidy.hpp"
#include "kinematics/table.hpp"
#include "sessions/session_source.hpp"
#include "common/files.hpp"
#include "common/utils.hpp"
#include "coding/letters.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::cli {

// Progress bars are drawn on `err` when `progress` is set.
// With `quality`, the recording's sampling and the findings of the
// data-quality checks follow the summary (they are warnings: exit 0).
int validate_raw(const std::string& dir, std::ostream& out, std::ostream& err, bool progress = false,
                 bool quality = false);

struct SegmentOptions {
  std::string dir;
  std::optional<long long> trial;
  double overlap = coding::default_max_within_char_overlap;
  coding::Proposal proposal = coding::Proposal::standard;
  std::string model;  // a letters model's file
  coding::JoinConvention join = coding::JoinConvention::by_letter;
  bool progress = false;
};
int segment(const SegmentOptions& opt, std::ostream& out, std::ostream& err);

// The response autocode gives: none, or the target's letters when they
// match the number of characters.
enum class AutocodeResponse { empty, target };

struct AutocodeOptions {
  std::string raw_dir;
  std::string coded_dir;
  double overlap = coding::default_max_within_char_overlap;
  std::string rc = "OK";
  AutocodeResponse response = AutocodeResponse::empty;
  // The proposal; absent: the folder's own on --resume, else the default.
  std::optional<coding::Proposal> proposal;
  std::string model;  // a letters model's file
  std::optional<coding::JoinConvention> join;  // absent: the folder's own on --resume, else by the letter
  bool overwrite = false;
  bool resume = false;    // go on with a folder an earlier run left unfinished
  bool progress = false;  // show a progress bar
  // Trials read, coded and made durable together: a kill or a power loss
  // loses at most the group being saved, which --resume codes again.
  std::size_t flush_every = 100;
};
int autocode(const AutocodeOptions& opt, std::ostream& out, std::ostream& err);

// The file of the session folder that writing `output` would replace, if any.
std::optional<std::string> session_file_at(const std::string& output, const std::string& dir);
// Says so on `err` when writing `output` would replace a file of one of the
// session folders.
bool refuses_session_file(const std::string& output, const std::vector<std::string>& dirs, std::ostream& err);

// A table written as it is made, so that a command holds a piece of it at a
// time: to the file named with -o (in place only at commit(), so that a
// failure leaves the file as it was) or to standard output.
class TableOutput {
 public:
  TableOutput(const std::optional<std::string>& path, std::ostream& out);
  ~TableOutput();
  // Rows are appended here; they go out when enough have gathered.
  std::string& text() { return text_; }
  void row_added() {
    if (text_.size() >= piece) flush();
  }
  void flush();
  // Everything out and, for a file, put in place.
  void commit();

  static constexpr std::size_t piece = 1 << 20;

 private:
  std::ostream& out_;
  std::unique_ptr<files::StreamedOutput> file_;
  std::string text_;
};

// Loads a raw session, with a "Loading" bar on `err` when `progress` is set.
rawsession::RawDataset load_raw_session(const std::string& dir, bool progress, std::ostream& err);

// The "Loading" bar of a folder being read, drawn on `err` from the first
// fraction heard; `hear()` is empty when the bar is not to be shown.
class LoadingBar {
 public:
  LoadingBar(bool shown, std::ostream& err) : shown_(shown), err_(err) {}
  std::function<void(double)> hear();

 private:
  bool shown_;
  std::ostream& err_;
  std::optional<utils::ProgressBar> bar_;
};

}  // namespace glyphora::cli

namespace glyphora::cli {

int rebuild_characters(const std::string& dir, std::ostream& out, std::ostream& err);
int recreate_strokes(const std::string& dir, std::ostream& out, std::ostream& err);

struct CharactersOptions {
  std::vector<std::string> dirs;
  std::vector<int> blocks;
  std::optional<std::string> rc;
  std::optional<std::string> output;  // standard output when absent
  bool progress = false;
  bool kinematics = false;            // append the character-level kinematic measures
  std::optional<std::string> resolution;  // lines per millimetre or a preset, for them
  bool participant_column = false;        // a participant column from the session descriptions
  sessions::ProposalChoice proposal;      // for raw folders
};
int characters(const CharactersOptions& opt, std::ostream& out, std::ostream& err);

int summary(const std::vector<std::string>& dirs, std::ostream& out, std::ostream& err);

struct ImportOptions {
  enum class Format { inkml, svc, csv };
  enum class SvcOrder { xy, yx };
  Format format = Format::inkml;
  std::vector<std::string> paths;   // the input files, then the raw folder to create
  std::optional<std::string> targets;
  std::optional<double> sampling_rate;
  std::optional<double> resolution;  // tablet lines per millimetre
  SvcOrder svc_order = SvcOrder::xy;
  std::optional<std::string> columns;
  double time_units_per_second = 1;  // of the CSV time column: s, ms or us
  std::optional<std::string> participant;  // into the session description
};
int import_session(const ImportOptions& opt, std::ostream& out, std::ostream& err);

struct KinematicsOptions {
  std::vector<std::string> dirs;
  kinematics::MeasureSet set = kinematics::MeasureSet::glyphora;
  kinematics::Level level = kinematics::Level::trial;
  double threshold = 5;          // bdalab: pressure above which a sample is on the surface
  std::optional<std::string> resolution;  // lines per millimetre, or a preset ("2540lpi")
  std::optional<std::string> rc;  // only trials with this result code
  std::optional<std::string> output;
  bool progress = false;
  sessions::ProposalChoice proposal;  // for raw folders
};
int kinematics(const KinematicsOptions& opt, std::ostream& out, std::ostream& err);

struct ExportOptions {
  std::vector<std::string> dirs;
  analysis::TidyTable table = analysis::TidyTable::samples;
  sessions::ProposalChoice proposal;  // for raw folders
  std::optional<std::string> output;   // .csv: comma-separated; otherwise tab-separated
  std::optional<std::string> sidecar;  // default: beside the output, its extension .json
};
int export_tables(const ExportOptions& opt, std::ostream& out, std::ostream& err);

struct ExportInkmlOptions {
  std::string dir;
  std::optional<long long> trial;
  std::string output;
};
int export_inkml(const ExportInkmlOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace glyphora::cli

namespace glyphora::cli {

struct RenderCommandOptions {
  std::string dir;
  long long trial = 0;
  std::optional<int> sub_trial;  // the first one when absent
  std::string output;            // .svg or .png
  int width = 800;
  std::optional<double> pauses_ms;
  sessions::ProposalChoice proposal;  // for raw folders
};
int render(const RenderCommandOptions& opt, std::ostream& out, std::ostream& err);

struct ReportOptions {
  std::vector<std::string> dirs;
  std::string output;
  bool progress = false;
  sessions::ProposalChoice proposal;  // for raw folders
};
int report(const ReportOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace glyphora::cli

#include "analysis/agreement.hpp"

namespace glyphora::cli {

// Two folders compared trial by trial as they are read side by side (a raw
// folder's coding: its proposal). Folders that are not of one session fail
// (InvalidValue) once both were read, or, given `not_one_session`, give an
// empty result and the reason there.
agreement::Result compare_folders(const sessions::SessionSource& a, const sessions::SessionSource& b, bool progress,
                                  const agreement::Options& options, bool keep_trials, std::ostream& err,
                                  std::string* not_one_session = nullptr);

struct AgreeOptions {
  std::string a;                        // coded folder: the reference
  std::string b;                        // coded folder, or raw folder with `proposal`
  std::optional<coding::Proposal> proposal;  // B is a raw folder coded by this proposal
  std::string model;                          // with this letters model
  coding::JoinConvention join = coding::JoinConvention::by_letter;
  double tolerance_ms = 50;
  double overlap = coding::default_max_within_char_overlap;                // the proposal's segmentation
  std::optional<std::string> per_trial;
  std::optional<std::string> output;
  bool progress = false;
};
int agree(const AgreeOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace glyphora::cli
