#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "commands.hpp"
#include "common/diagnostics.hpp"
#include "common/numformat.hpp"
#include "common/platform.hpp"
#include "glyphora/version.hpp"

namespace glyphora::cli {

namespace {

// A trial number is checked as written: a number beyond the range would
// otherwise be clamped to the largest one and reported as a missing trial.
const CLI::Validator trial_number(
    [](std::string& text) -> std::string {
      if (numformat::parse_whole(text)) return {};
      bool digits = !text.empty();
      for (std::size_t i = 0; i < text.size(); ++i)
        digits = digits && ((text[i] >= '0' && text[i] <= '9') || (i == 0 && (text[i] == '-' || text[i] == '+')));
      if (digits) return "the trial number " + text + " is out of range (trial numbers go up to 9223372036854775807)";
      return "the trial number \"" + text + "\" is not a whole number";
    },
    "TRIAL");

// A fraction strictly between 0 and 1, as the segmentation's overlap must be.
const CLI::Validator open_fraction(
    [](std::string& text) -> std::string {
      const auto v = numformat::parse_decimal(text);
      if (v && *v > 0 && *v < 1) return {};
      return "must be a fraction strictly between 0 and 1, got " + text;
    },
    "FRACTION");

int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Glyphora: checking and analysis of handwriting session folders", "glyphora"};
  app.set_version_flag("--version", "glyphora " + version_text());
  app.require_subcommand(1);
  bool verbose = false;
  app.add_flag("--verbose", verbose,
               "List every warning of the folders read; by default each kind is counted and its first three shown");

  std::string raw_dir;
  auto* validate = app.add_subcommand("validate-raw", "Check a raw session folder and summarise its trials");
  validate->add_option("DIR", raw_dir, "Raw session folder")->required();
  bool quality = false;
  validate->add_flag("--quality", quality,
                     "Also check the recording: sampling, gaps, repeated or backward times, repeated samples, "
                     "saturated pressure, trials without ink or of unusual length");

  SegmentOptions seg;
  auto* segment_cmd = app.add_subcommand(
      "segment", "Print the proposed segmentation of a raw session as CSV, one row per stroke");
  segment_cmd->add_option("RAW_DIR", seg.dir, "Raw session folder")->required();
  segment_cmd->add_option("--trial", seg.trial, "Only the trial with this number")->check(trial_number);
  segment_cmd->add_option("--overlap", seg.overlap,
                          "Strokes overlapping horizontally by at least this fraction join one character")
      ->capture_default_str();

  AutocodeOptions ac;
  auto* autocode_cmd = app.add_subcommand(
      "autocode", "Code a whole raw session with the proposed segmentation, every trial as sub-trial 1");
  autocode_cmd->add_option("RAW_DIR", ac.raw_dir, "Raw session folder")->required();
  autocode_cmd->add_option("CODED_DIR", ac.coded_dir, "Coded session folder (created when missing)")->required();
  autocode_cmd->add_option("--overlap", ac.overlap, "Overlap fraction of the segmentation")->capture_default_str();
  autocode_cmd->add_option("--rc", ac.rc, "Result code of trials with ink")->capture_default_str();
  autocode_cmd
      ->add_option("--response", ac.response,
                   "target: the target's letters when they match the number of characters; empty: no response")
      ->capture_default_str();
  autocode_cmd->add_flag("--overwrite", ac.overwrite, "Empty a coded folder that already holds coding");
  autocode_cmd->add_flag("--resume", ac.resume,
                         "Go on with a coded folder that an interrupted run (or a coder) left: trials already "
                         "saved are kept as they are, only trials without a row are coded");

  std::string coded_dir;
  auto* rebuild_cmd = app.add_subcommand("rebuild-characters",
                                         "Rewrite a coded folder's characters.csv from its trials coded OK");
  rebuild_cmd->add_option("CODED_DIR", coded_dir, "Coded session folder")->required();
  auto* recreate_cmd = app.add_subcommand(
      "recreate-strokes", "Rebuild a coded folder's strokes table from its trajectory files into strokes_new.csv");
  recreate_cmd->add_option("CODED_DIR", coded_dir, "Coded session folder")->required();

  CharactersOptions chars;
  auto* chars_cmd = app.add_subcommand(
      "characters", "One characters table (standard measures) for one or several coded folders, loaded as blocks");
  chars_cmd->add_option("CODED_DIR", chars.dirs, "Coded session folders")->required();
  chars_cmd->add_option("--blocks", chars.blocks, "Block number of each folder, in order");
  chars_cmd->add_option("--rc", chars.rc, "Only sub-trials with this result code");
  chars_cmd->add_option("-o,--output", chars.output, "Write the table to this file instead of standard output");
  chars_cmd->add_flag("--kinematics", chars.kinematics, "Append the character-level kinematic measures");
  chars_cmd->add_option("--resolution", chars.resolution,
                        "Tablet lines per millimetre (10), or per inch (2540lpi): the kinematic measures also "
                        "in millimetres (by default the session description's units, when it gives them)");
  chars_cmd->add_flag("--participant-column", chars.participant_column,
                      "A participant column (after block) from each folder's session description");

  ImportOptions imp;
  auto* import_cmd = app.add_subcommand(
      "import", "Make a raw session folder from other recorders' files (InkML, SVC or CSV), one trial per file");
  import_cmd->add_option("FORMAT", imp.format, "inkml, svc or csv")->required();
  import_cmd->add_option("INPUT... RAW_DIR", imp.paths, "Input files, then the raw session folder to create")
      ->required()
      ->expected(2, -1);
  import_cmd->add_option("--targets", imp.targets, "Targets file giving each trial's target, in order");
  import_cmd->add_option("--sampling-rate", imp.sampling_rate,
                         "Samples per second, for InkML files without a time channel");
  import_cmd->add_option("--resolution", imp.resolution,
                         "Tablet lines per millimetre, for InkML positions given in lengths");
  import_cmd->add_option("--svc-order", imp.svc_order, "xy, or yx for SVC files that write y first")
      ->capture_default_str();
  import_cmd->add_option("--columns", imp.columns, "CSV columns: x=NAME,y=NAME,pressure=NAME,time=NAME");
  import_cmd->add_option("--time-unit", imp.time_unit, "Unit of the CSV time column: s, ms or us")
      ->capture_default_str();
  import_cmd->add_option("--participant", imp.participant,
                         "The participant's identifier, kept in the session description");

  KinematicsOptions kin;
  auto* kinematics_cmd = app.add_subcommand(
      "kinematics", "Kinematic and temporal measures, one CSV row per trial, character or stroke");
  kinematics_cmd
      ->add_option("DIR", kin.dirs,
                   "Raw folders (the proposed segmentation) or coded folders (the coder's); several load as blocks")
      ->required();
  kinematics_cmd->add_option("--set", kin.set, "glyphora, or bdalab (the published library's trial features)")
      ->capture_default_str();
  kinematics_cmd->add_option("--level", kin.level, "trial, character or stroke")->capture_default_str();
  kinematics_cmd->add_option("--threshold", kin.threshold, "bdalab: pressure above which a sample is on the surface")
      ->capture_default_str();
  kinematics_cmd->add_option("--resolution", kin.resolution,
                             "Tablet lines per millimetre (10), or per inch (2540lpi): lengths, speeds and "
                             "accelerations also in millimetres");
  kinematics_cmd->add_option("--rc", kin.rc, "Only trials (sub-trials) with this result code");
  kinematics_cmd->add_option("-o,--output", kin.output, "Write the table to this file instead of standard output");

  ExportInkmlOptions exp;
  auto* export_cmd =
      app.add_subcommand("export-inkml", "Write a raw or coded session folder (or one trial) as an InkML file");
  export_cmd->add_option("DIR", exp.dir, "Raw or coded session folder")->required();
  export_cmd->add_option("--trial", exp.trial, "Only the trial with this number")->check(trial_number);
  export_cmd->add_option("-o,--output", exp.output, "The InkML file to write")->required();

  RenderCommandOptions ren;
  auto* render_cmd = app.add_subcommand(
      "render", "Draw one trial as the coding window does, as an SVG (in tablet units) or a PNG picture");
  render_cmd->add_option("DIR", ren.dir, "Raw folder (the proposed segmentation) or coded folder (the coder's)")
      ->required();
  render_cmd->add_option("--trial", ren.trial, "The trial's number")->required()->check(trial_number);
  render_cmd->add_option("--sub-trial", ren.sub_trial, "The sub-trial of a coded folder (the first when not given)");
  render_cmd->add_option("-o,--output", ren.output, "The picture to write: FILE.svg or FILE.png")->required();
  render_cmd->add_option("--width", ren.width, "The picture's width in pixels")->capture_default_str();
  render_cmd->add_option("--pauses", ren.pauses_ms,
                         "Circle every pause in the air longer than this many milliseconds, sized by its length");

  ReportOptions rep;
  auto* report_cmd = app.add_subcommand(
      "report", "Write one self-contained HTML page on session folders: summary, data-quality findings, a picture "
                "of every trial, distributions of the character measures and, for coded folders, the trials");
  report_cmd->add_option("DIR", rep.dirs, "Raw or coded session folders")->required();
  report_cmd->add_option("-o,--output", rep.output, "The HTML file to write")->required();

  AgreeOptions agr;
  auto* agree_cmd = app.add_subcommand(
      "agree", "How well two codings of one session agree: character boundaries, characters, corrections, result "
               "codes and responses");
  agree_cmd->add_option("A", agr.a, "Coded session folder: the reference")->required();
  agree_cmd->add_option("B", agr.b, "Coded session folder of the same raw session, or the raw folder (with --proposal)")
      ->required();
  agree_cmd->add_option("--proposal", agr.proposal, "B is a raw folder and this proposal codes it")
      ->check(CLI::IsMember({"default"}));
  agree_cmd->add_option("--tolerance-ms", agr.tolerance_ms,
                        "Boundaries of A and B at most this far apart (milliseconds) can be paired")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  agree_cmd->add_option("--overlap", agr.overlap, "Overlap fraction of the proposal's segmentation")
      ->check(open_fraction)
      ->capture_default_str();
  agree_cmd->add_option("--per-trial", agr.per_trial, "Also write a table with one row per trial to this CSV file");
  agree_cmd->add_option("-o,--output", agr.output, "Also write the summary as a one-row CSV file");

  std::vector<std::string> summary_dirs;
  auto* summary_cmd =
      app.add_subcommand("summary", "Trials, sub-trials, result codes, characters and points of coded folders");
  summary_cmd->add_option("CODED_DIR", summary_dirs, "Coded session folders")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints help or the version to `out` (exit 0), or the usage error to
    // `err`; usage errors exit with 2, as command-line tools conventionally do.
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  // Bars go to standard error, and only to a terminal.
  const bool progress = &err == &std::cerr && platform::stderr_is_terminal();
  auto dispatch = [&]() -> int {
    if (*validate) return validate_raw(raw_dir, out, err, progress, quality);
    if (*segment_cmd) {
      seg.progress = progress;
      return segment(seg, out, err);
    }
    if (*rebuild_cmd) return rebuild_characters(coded_dir, out, err);
    if (*recreate_cmd) return recreate_strokes(coded_dir, out, err);
    if (*chars_cmd) {
      chars.progress = progress;
      return characters(chars, out, err);
    }
    if (*summary_cmd) return summary(summary_dirs, out, err);
    if (*import_cmd) return import_session(imp, out, err);
    if (*kinematics_cmd) {
      kin.progress = progress;
      return kinematics(kin, out, err);
    }
    if (*export_cmd) return export_inkml(exp, out, err);
    if (*render_cmd) return render(ren, out, err);
    if (*report_cmd) {
      rep.progress = progress;
      return report(rep, out, err);
    }
    if (*agree_cmd) {
      agr.progress = progress;
      return agree(agr, out, err);
    }
    if (*autocode_cmd) {
      ac.progress = progress;
      return autocode(ac, out, err);
    }
    return 0;
  };
  // Standard output carries the command's table or summary only: warnings
  // and errors of the loaders go to standard error, summarised by kind.
  diag::Summary diagnostics;
  try {
    const int code = dispatch();
    diagnostics.flush(err, verbose);
    return code;
  } catch (const std::exception& e) {
    diagnostics.flush(err, verbose);
    err << e.what() << '\n';
    return 1;
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const int code = run_command(argc, argv, out, err);
  // A table cut short by a full disk or a closed pipe must not pass for a
  // whole one: the exit status says that the output is incomplete.
  const bool failed_before = !out;
  errno = 0;
  out.flush();
  if (!out) {
    const int why = errno;
    err << "Cannot write the output" << (failed_before || why == 0 ? "" : std::string(": ") + std::strerror(why))
        << "; what was written is incomplete" << '\n';
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace glyphora::cli
