// Commands that bring other recorders' files in and send sessions out.

#include <filesystem>

#include "codedsession/folder.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "interchange/inkml.hpp"
#include "interchange/raw_folder.hpp"
#include "interchange/text_formats.hpp"
#include "rawsession/description.hpp"
#include "registry.hpp"
#include "tables/targets.hpp"

namespace fs = std::filesystem;

namespace glyphora::cli {

namespace {

using Format = ImportOptions::Format;

// Used both to parse the FORMAT argument and, in name_of, to turn the value back into its word, so
// a new format needs its entry here for both.
const std::vector<std::pair<std::string, Format>> format_names = {
    {"inkml", Format::inkml}, {"svc", Format::svc}, {"csv", Format::csv}};

// Gives an empty string for a value that has no entry in the list.
std::string name_of(Format f) {
  for (const auto& [name, value] : format_names)
    if (value == f) return name;
  return {};
}

// Why an input file is not read: not a regular file, or beyond the limit.
std::optional<std::string> input_problem(const std::string& path) {
  // Status errors go to ec and are not thrown. The order of the tests picks the most telling
  // reason: a folder is reported as a folder before the general test for regular files.
  std::error_code ec;
  const fs::path p = files::fs_path(path);
  const fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st)) return std::string("no such file");
  if (fs::is_directory(st)) return std::string("it is a folder");
  if (!fs::is_regular_file(st)) return std::string("it is not a regular file (a device, a FIFO or a socket)");
  const auto size = fs::file_size(p, ec);
  // A file of exactly the limit is accepted. If the size cannot be read, this test does not apply
  // and the path is let through. The shift by 30 turns bytes into whole GiB for the message.
  if (!ec && size > interchange::max_input_bytes)
    return format("it holds {} bytes, more than the {} GiB that an input file may hold", size,
                  interchange::max_input_bytes >> 30);
  return std::nullopt;
}

// A warning when times go backward: the samples are kept as recorded, but
// measures of time are not to be trusted there.
std::optional<std::string> backward_times(const interchange::ImportedTrial& t) {
  std::size_t count = 0, first = 0;
  for (std::size_t i = 1; i < t.samples.size(); ++i)
    if (t.samples[i].t < t.samples[i - 1].t && count++ == 0) first = i;
  if (count == 0) return std::nullopt;
  return format(
      "WARNING {}: the time goes backward {} times, first at sample {} (from {} s to {} s); kinematic "
      "measures of time are left empty where it does",
      t.source, count, first + 1, numformat::repr(t.samples[first - 1].t), numformat::repr(t.samples[first].t));
}

// The targets of an import, in order; false (and a message) when the file
// cannot be read.
bool read_targets(const std::string& path, std::vector<recording::Target>& targets, std::ostream& err) {
  const tables::LoadedTargets loaded = tables::load_targets(path);
  if (!loaded.targets) {
    err << format("Cannot read the targets file {}: {}", path, loaded.error ? loaded.error->second : "") << '\n';
    return false;
  }
  recording::check_targets(*loaded.targets, path);
  targets = *loaded.targets;
  return true;
}

// What the session's numbers are: the resolution given and the participant;
// each trial's source file is added as it is read.
rawsession::SessionDescription imported_description(const ImportOptions& opt) {
  rawsession::SessionDescription description;
  description.program = "glyphora " + version_text();
  description.tablet_name = "imported from " + name_of(opt.format);
  if (opt.resolution) description.units_per_mm_x = description.units_per_mm_y = *opt.resolution;
  if (opt.participant) description.participant.id = *opt.participant;
  // SVC gives the pen's orientation: kept as the files' pen columns.
  if (opt.format == Format::svc) description.pen_columns = {"azimuth", "altitude"};
  return description;
}

// The columns of a CSV import; false (and a message) when --columns does
// not name them.
bool read_csv_columns(const ImportOptions& opt, interchange::CsvColumns& columns, std::ostream& err) {
  try {
    if (opt.columns) columns = interchange::parse_csv_columns(*opt.columns);
  } catch (const InvalidValue& e) {
    err << e.what() << '\n';
    return false;
  }
  columns.time_units_per_second = opt.time_units_per_second;
  return true;
}

// The folder's targets copies and description, then the folder in place. A
// session exported whole comes back with its own targets copies and
// description (or none, when it had none).
void finish_folder(const ImportOptions& opt, std::size_t n_inputs, const interchange::InkmlSessionFiles& session,
                   const rawsession::SessionDescription& description, interchange::RawFolderWriter& writer) {
  const bool exported_whole = n_inputs == 1 && !opt.targets && session.targets_copy && session.remaining_targets;
  if (exported_whole) writer.keep_targets_copies(*session.targets_copy, *session.remaining_targets);
  if (exported_whole && !opt.participant && !opt.resolution) {
    if (session.description) writer.set_description(*session.description);
  } else {
    writer.set_description(rawsession::description_text(description));
  }
  writer.commit();
}

}  // namespace

int import_session(const ImportOptions& opt, std::ostream& out, std::ostream& err) {
  if (opt.paths.size() < 2) {
    err << "Give at least one input file and the raw session folder to create\n";
    return 2;
  }
  interchange::CsvColumns columns;
  if (opt.format == Format::csv && !read_csv_columns(opt, columns, err)) return 2;
  const std::string raw_dir = opt.paths.back();
  const std::vector<std::string> inputs(opt.paths.begin(), opt.paths.end() - 1);
  // Inputs are files: a device or a FIFO might never end, and a file beyond
  // the limit is refused before it is read.
  for (const std::string& path : inputs)
    if (const auto why = input_problem(path)) {
      err << format("Cannot import {}: {}", path, *why) << '\n';
      return 1;
    }
  std::vector<recording::Target> targets;
  if (opt.targets && !read_targets(*opt.targets, targets, err)) return 1;

  // Each trial is written as soon as it is read, into a folder nobody sees
  // until every input has been read and the folder reads back whole.
  interchange::RawFolderWriter writer(raw_dir);
  interchange::ReadOptions read_options{opt.sampling_rate, opt.resolution};
  std::size_t n_trials = 0, samples = 0;
  std::vector<std::string> notes;
  auto take = [&](interchange::ImportedTrial&& t, const std::string& path) {
    ++n_trials;
    if (opt.targets) {
      if (n_trials > targets.size()) return;  // counted, and refused below
      t.target = targets[n_trials - 1].value;
      t.target_id = targets[n_trials - 1].id;
    } else if (!t.target) {
      t.target = files::utf8_of(files::fs_path(path).stem());
    }
    samples += t.samples.size();
    if (t.unknown_points > 0)
      notes.push_back(
          format("Left out {} points of {} with an unknown position, pressure or time", t.unknown_points, t.source));
    if (const auto backward = backward_times(t)) notes.push_back(*backward);
    writer.add(t);
  };
  interchange::InkmlSessionFiles session;
  rawsession::SessionDescription description = imported_description(opt);
  auto note_source = [&](const std::string& path) {
    description.sources.emplace_back(static_cast<long long>(n_trials), files::utf8_of(files::fs_path(path).filename()));
  };
  for (const std::string& path : inputs) {
    if (opt.format == Format::inkml) {
      interchange::read_inkml_file(
          path, read_options,
          [&](interchange::ImportedTrial&& t) {
            take(std::move(t), path);
            note_source(path);
          },
          &session);
      continue;
    }
    const std::string bytes = files::read_file(path);
    take(opt.format == Format::svc ? interchange::read_svc(bytes, path, opt.svc_order == ImportOptions::SvcOrder::yx)
                                   : interchange::read_column_csv(bytes, path, columns),
         path);
    note_source(path);
  }
  if (opt.targets && targets.size() < n_trials) {
    err << format("The targets file {} has {} targets for {} trials", *opt.targets, targets.size(), n_trials) << '\n';
    return 1;
  }
  finish_folder(opt, inputs.size(), session, description, writer);
  for (const auto& note : notes) err << note << '\n';
  out << format("Imported {} trials ({} samples) from {} files into {}", n_trials, samples, inputs.size(), raw_dir)
      << '\n';
  return 0;
}

int export_inkml(const ExportInkmlOptions& opt, std::ostream& /*out*/, std::ostream& err) {
  if (refuses_session_file(opt.output, {opt.dir}, err)) return 2;
  interchange::InkmlExportOptions options;
  options.trial = opt.trial;
  // Written as made; in place only when whole.
  files::StreamedOutput file(opt.output);
  interchange::export_inkml(opt.dir, options, [&](std::string_view piece) { file.write(piece); });
  file.commit();
  err << format("Wrote {}", opt.output) << '\n';
  return 0;
}

void add_import(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<ImportOptions>();
  auto* cmd = app.add_subcommand(
      "import", "Make a raw session folder from other recorders' files (InkML, SVC or CSV), one trial per file");
  cmd->add_option("FORMAT", opt->format, "inkml, svc or csv")->required()->transform(choice(format_names));
  cmd->add_option("INPUT... RAW_DIR", opt->paths, "Input files, then the raw session folder to create")
      ->required()
      ->expected(2, -1);
  cmd->add_option("--targets", opt->targets, "Targets file giving each trial's target, in order");
  cmd->add_option("--sampling-rate", opt->sampling_rate, "Samples per second, for InkML files without a time channel")
      ->check(positive_number);
  cmd->add_option("--resolution", opt->resolution, "Tablet lines per millimetre, for InkML positions given in lengths")
      ->check(positive_number);
  using Order = ImportOptions::SvcOrder;
  cmd->add_option("--svc-order", opt->svc_order, "xy, or yx for SVC files that write y first")
      ->transform(choice<Order>({{"xy", Order::xy}, {"yx", Order::yx}}))
      ->default_str("xy");
  cmd->add_option("--columns", opt->columns, "CSV columns: x=NAME,y=NAME,pressure=NAME,time=NAME");
  cmd->add_option("--time-unit", opt->time_units_per_second, "Unit of the CSV time column: s, ms or us")
      ->transform(choice<double>({{"s", 1.0}, {"ms", 1e3}, {"us", 1e6}}))
      ->default_str("s");
  cmd->add_option("--participant", opt->participant, "The participant's identifier, kept in the session description");
  table.add(cmd, [opt](const CommandContext& c) { return import_session(*opt, c.out, c.err); });
}

void add_export_inkml(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<ExportInkmlOptions>();
  auto* cmd = app.add_subcommand("export-inkml", "Write a raw or coded session folder (or one trial) as an InkML file");
  cmd->add_option("DIR", opt->dir, "Raw or coded session folder")->required();
  // Checked while parsing for the form of a trial number; whether the session has that trial is
  // not known at this point.
  cmd->add_option("--trial", opt->trial, "Only the trial with this number")->check(trial_number);
  cmd->add_option("-o,--output", opt->output, "The InkML file to write")->required();
  table.add(cmd, [opt](const CommandContext& c) { return export_inkml(*opt, c.out, c.err); });
}

}  // namespace glyphora::cli
