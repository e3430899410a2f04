// Kinematic measures of raw or coded session folders, one CSV row per trial,
// character or stroke.

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands.hpp"
#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "codedsession/folder.hpp"
#include "coding/segmentation.hpp"
#include "kinematics/bdalab.hpp"
#include "kinematics/spans.hpp"
#include "kinematics/table.hpp"
#include "rawsession/description.hpp"
#include "registry.hpp"

namespace glyphora::cli {

namespace {

// Missing values are empty cells; counts are whole numbers.
std::string cell(double v, const std::string& column) {
  // NaN has to be caught first: casting it to an integer below would be undefined. A count of 12.0
  // becomes "12", since the cast drops the decimals; other measures go through repr as doubles.
  if (std::isnan(v)) return {};
  if (kinematics::is_count_column(column)) return std::to_string(static_cast<long long>(v));
  return numformat::repr(v);
}

}  // namespace

// Returns 2 when the options are refused, before a folder is opened, and 1 when a coded folder
// meets the bdalab set. Both happen before the output is made, so neither leaves a header or rows
// behind.
int kinematics(const KinematicsOptions& opt, std::ostream& out, std::ostream& err) {
  kinematics::TableOptions options;
  options.set = opt.set;
  options.level = opt.level;
  options.threshold = opt.threshold;
  options.rc = opt.rc;
  // Both spellings end as lines per millimetre: 2540lpi is 2540 / 25.4 = 100.
  if (opt.resolution) options.lines_per_mm = kinematics::parse_resolution(*opt.resolution);
  if (const auto why = kinematics::MeasuresTable::refusal(options)) {
    err << *why << '\n';
    return 2;
  }
  std::vector<sessions::SessionSource> sources;
  std::vector<kinematics::TableFolder> folders;
  // sources and folders grow in step, one entry per argument, so index b below means the same
  // folder in the session list and in the measures table.
  for (const auto& dir : opt.dirs) {
    sources.push_back(sessions::SessionSource::open(dir, opt.proposal));
    // Units and participant start empty and stay so when the session has no description.
    kinematics::TableFolder f{dir, sources.back().coded(), std::nullopt, {}};
    if (const auto& description = sources.back().description()) {
      f.units_per_mm = rawsession::units_per_mm(*description);
      f.participant = description->participant.id;
    }
    if (f.coded && opt.set == kinematics::MeasureSet::bdalab) {
      err << format("{} is a coded folder; the bdalab set is measured on raw session folders", dir) << '\n';
      return 1;
    }
    folders.push_back(std::move(f));
  }
  // folders is moved away here; from now on only sources is read.
  kinematics::MeasuresTable measures(options, std::move(folders));
  for (const auto& note : measures.notes()) err << note << '\n';

  std::vector<std::string> header = measures.id_columns();
  const auto& columns = measures.measure_columns();
  header.insert(header.end(), columns.begin(), columns.end());
  // A file gets the platform's line ends; standard output gets "\n", which
  // the C library turns into them itself where it must.
  const std::string eol = opt.output ? utils::newline() : std::string("\n");
  // Made only after the checks above have passed. Nothing is committed until the loop over the
  // folders has ended, so an exception on the way skips commit().
  TableOutput table(opt.output, out);
  csv::append_row(table.text(), header, eol);
  std::vector<std::string> row;
  // One row buffer serves all calls: assigning ids clears the previous row. Since it is captured
  // by reference, two threads must not call this at once.
  const auto write_row = [&](const std::vector<std::string>& ids, const std::vector<double>& values) {
    row = ids;
    // Values pair with columns by position, so they must come in the order of measure_columns()
    // and never outnumber it.
    for (std::size_t i = 0; i < values.size(); ++i) row.push_back(cell(values[i], columns[i]));
    csv::append_row(table.text(), row, eol);
    table.row_added();
  };
  // Rows follow the order of the folders on the command line.
  for (std::size_t b = 0; b < sources.size(); ++b) {
    // Progress is drawn for raw folders, whose trials are read on threads.
    LoadingBar bar(opt.progress && !sources[b].coded(), err);
    sources[b].for_each([&](const codedsession::CodedTrialPtr& t) { measures.measure(b, *t, write_row); }, bar.hear());
  }
  // Asked for after the loop, when every trial has been measured. They go to err, so a table on
  // standard output stays plain CSV.
  for (const auto& warning : measures.warnings()) err << warning << '\n';
  if (const auto missing = measures.missing_summary()) err << *missing << '\n';
  table.commit();
  if (opt.output) err << format("Wrote {}", *opt.output) << '\n';
  return 0;
}

void add_kinematics(CLI::App& app, CommandTable& table) {
  using Set = kinematics::MeasureSet;
  using Level = kinematics::Level;
  // Parsing happens after this function returns, and the options write into these fields; the
  // shared pointer held by the callback keeps them alive.
  auto opt = std::make_shared<KinematicsOptions>();
  auto* cmd =
      app.add_subcommand("kinematics", "Kinematic and temporal measures, one CSV row per trial, character or stroke");
  cmd->add_option("DIR", opt->dirs,
                  "Raw folders (the proposed segmentation) or coded folders (the coder's); several load as blocks")
      ->required();
  // default_str only sets what the help shows. The value used without the option is the initial
  // one in KinematicsOptions, so the two must agree; the same goes for --level.
  cmd->add_option("--set", opt->set, "glyphora, or bdalab (the published library's trial features)")
      ->transform(choice<Set>({{"glyphora", Set::glyphora}, {"bdalab", Set::bdalab}}))
      ->default_str("glyphora");
  cmd->add_option("--level", opt->level, "trial, character or stroke")
      ->transform(choice<Level>({{"trial", Level::trial}, {"character", Level::character}, {"stroke", Level::stroke}}))
      ->default_str("trial");
  cmd->add_option("--threshold", opt->threshold, "bdalab: pressure above which a sample is on the surface")
      ->capture_default_str();
  // Kept as text and only checked here; the run turns it into a number.
  cmd->add_option("--resolution", opt->resolution,
                  "Tablet lines per millimetre (10), or per inch (2540lpi): lengths, speeds and accelerations also in "
                  "millimetres")
      ->check(resolution);
  cmd->add_option("--rc", opt->rc, "Only trials (sub-trials) with this result code");
  add_proposal_options(cmd, opt->proposal);
  cmd->add_option("-o,--output", opt->output, "Write the table to this file instead of standard output");
  table.add(cmd, [opt](const CommandContext& c) {
    opt->progress = c.progress;
    return kinematics(*opt, c.out, c.err);
  });
}

}  // namespace glyphora::cli
