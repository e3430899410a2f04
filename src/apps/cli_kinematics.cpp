// Kinematic measures of raw or coded session folders, one CSV row per trial,
// character or stroke.

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands.hpp"
#include "registry.hpp"
#include "common/csv.hpp"
#include "common/utils.hpp"
#include "rawsession/description.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "encoder/dataio.hpp"
#include "encoder/segmentation.hpp"
#include "kinematics/bdalab.hpp"
#include "kinematics/levels.hpp"

namespace glyphora::cli {

namespace {

// Missing (and infinite) values are empty cells; counts are whole numbers.
std::string cell(double v, const std::string& column) {
  if (!std::isfinite(v)) return {};
  if (kinematics::is_count_column(column)) return std::to_string(static_cast<long long>(v));
  if (kinematics::is_seconds_column(column)) return numformat::repr(std::round(v * 1e6) / 1e6);
  return numformat::repr(v);
}

struct Folder {
  sessions::SessionSource source;
  std::optional<double> units_per_mm;  // from the session description
  std::string participant;
};

bool is_mm_column(const std::string& c) { return c.ends_with("_mm") || c.find("_mm_per_s") != std::string::npos; }

}  // namespace

int kinematics(const KinematicsOptions& opt, std::ostream& out, std::ostream& err) {
  using Level = KinematicsOptions::Level;
  using MeasureSet = KinematicsOptions::MeasureSet;
  const bool bdalab = opt.set == MeasureSet::bdalab;
  if (bdalab && opt.level != Level::trial) {
    err << "The bdalab set measures whole trials: use --level trial\n";
    return 2;
  }
  if (bdalab && opt.resolution) {
    err << "--resolution does not apply to the bdalab set: its features are in tablet units, as the library "
           "computes them\n";
    return 2;
  }
  std::optional<double> lines_per_mm;
  if (opt.resolution) lines_per_mm = kinematics::parse_resolution(*opt.resolution);
  std::vector<Folder> folders;
  for (const auto& dir : opt.dirs) {
    sessions::SessionSource source = sessions::SessionSource::open(dir, opt.proposal);
    if (source.coded() && bdalab) {
      err << format("{} is a coded folder; the bdalab set is measured on raw session folders", dir) << '\n';
      return 1;
    }
    const auto description = source.description();
    folders.push_back({std::move(source), std::nullopt, {}});
    if (description) {
      folders.back().units_per_mm = rawsession::units_per_mm(*description);
      folders.back().participant = description->participant.id;
    }
  }
  const bool any_coded = std::any_of(folders.begin(), folders.end(), [](const Folder& f) { return f.source.coded(); });
  const bool any_participant =
      std::any_of(folders.begin(), folders.end(), [](const Folder& f) { return !f.participant.empty(); });
  // Millimetres from --resolution, else from each folder's description; a
  // folder without units gets empty millimetre cells.
  const bool with_mm = !bdalab && (lines_per_mm.has_value() ||
                                   std::any_of(folders.begin(), folders.end(),
                                               [](const Folder& f) { return f.units_per_mm.has_value(); }));
  for (const Folder& f : folders)
    if (lines_per_mm && f.units_per_mm && *f.units_per_mm != *lines_per_mm)
      err << format("Using --resolution: {} lines per mm for {}, in place of the {} units per mm of its session "
                    "description",
                    *lines_per_mm, f.source.dir(), *f.units_per_mm)
          << '\n';
  kinematics::GlyphoraOptions options;
  const auto& columns = bdalab ? kinematics::bdalab_columns() : kinematics::glyphora_columns(with_mm);

  std::vector<std::string> header;
  const bool blocks = folders.size() > 1;
  if (blocks) header.push_back("block");
  if (any_participant) header.push_back("participant");
  header.push_back("trial_id");
  if (any_coded) header.push_back("sub_trial_num");
  for (const char* c : {"target_id", "target", "rc"}) header.emplace_back(c);
  if (opt.level == Level::character) header.insert(header.end(), {"char_num", "char"});
  if (opt.level == Level::stroke) header.insert(header.end(), {"char_num", "stroke", "on_paper"});
  header.insert(header.end(), columns.begin(), columns.end());
  // A file gets the platform's line ends; standard output gets "\n", which
  // the C library turns into them itself where it must.
  const std::string eol = opt.output ? utils::newline() : std::string("\n");
  std::string table;
  csv::append_row(table, header, eol);

  std::vector<std::string> ids, row;
  std::vector<std::size_t> missing(columns.size());
  std::size_t units = 0;
  bool blank_mm = false;  // the folder being measured has no units
  auto emit = [&](const std::vector<std::string>& unit, const std::vector<double>& values) {
    row = ids;
    row.insert(row.end(), unit.begin(), unit.end());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool blank = blank_mm && is_mm_column(columns[i]);
      row.push_back(blank ? std::string() : cell(values[i], columns[i]));
      if (row.back().empty()) ++missing[i];
    }
    ++units;
    csv::append_row(table, row, eol);
  };
  kinematics::TrialKinematics k;  // reused from trial to trial
  std::size_t backward = 0;       // rows whose times go backward
  // For the plausibility of the units: each trial's median speed on paper
  // and its characters' heights, in millimetres.
  std::vector<double> trial_speeds_mm, heights_mm;
  auto measure = [&](const encoder::CodedTrial& trial) {
    kinematics::prepare(trial, options, k);
    if (options.lines_per_mm && !blank_mm) {
      const double per = *options.lines_per_mm;
      std::vector<double> speeds;
      for (std::size_t i = 0; i < k.samples.size(); ++i)
        if (k.samples[i].z > 0 && std::isfinite(k.derivatives.speed[i])) speeds.push_back(k.derivatives.speed[i] / per);
      if (!speeds.empty()) trial_speeds_mm.push_back(stats::median(std::move(speeds)));
      for (const auto& c : trial.characters) {
        if (const auto box = c->ink_bounds(); !box.empty) heights_mm.push_back((box.max_y - box.min_y) / per);
      }
    }
    auto of = [&](const kinematics::Span& span) {
      backward += kinematics::time_goes_backward(k.samples, span);
      return kinematics::glyphora_measures(k.samples, k.derivatives, span, options);
    };
    if (opt.level == Level::trial) {
      emit({}, of(kinematics::trial_span(trial, k)));
    } else if (opt.level == Level::character) {
      for (const auto& c : trial.characters)
        emit({std::to_string(c->char_num), c->character.value_or("")}, of(kinematics::character_span(trial, *c, k)));
    } else {
      for (std::size_t i = 0; i < trial.strokes.size(); ++i) {
        const auto& s = *trial.strokes[i];
        emit({std::to_string(s.char_num), std::to_string(s.stroke_num), s.on_paper ? "1" : "0"},
             of(kinematics::stroke_span(trial, i, k)));
      }
    }
  };

  for (std::size_t b = 0; b < folders.size(); ++b) {
    const Folder& f = folders[b];
    const std::optional<double> per = lines_per_mm ? lines_per_mm : f.units_per_mm;
    blank_mm = with_mm && !per;
    // Without units the stop threshold is 1 unit per second, as without millimetres.
    options.lines_per_mm = with_mm ? std::optional<double>(per.value_or(1.0)) : std::nullopt;
    auto identify = [&](long long trial_id, std::optional<int> sub, const std::string& target_id,
                        const std::string& target, const std::string& rc) {
      ids.clear();
      if (blocks) ids.push_back(std::to_string(b + 1));
      if (any_participant) ids.push_back(f.participant);
      ids.push_back(std::to_string(trial_id));
      if (any_coded) ids.push_back(sub ? std::to_string(*sub) : std::string());
      ids.insert(ids.end(), {target_id, target, rc});
    };
    // Progress is drawn for raw folders, whose trials are read on threads.
    LoadingBar bar(opt.progress && !f.source.coded(), err);
    f.source.for_each(
        [&](const encoder::CodedTrialPtr& t) {
          // A raw trial recorded without samples has nothing to measure.
          if (!f.source.coded() && t->samples().empty()) return;
          if (opt.rc && t->rc.to_string() != *opt.rc) return;
          identify(t->trial_id, f.source.coded() ? std::optional<int>(t->sub_trial_num) : std::nullopt,
                   t->target_id.to_string(), t->stimulus.to_string(), t->rc.to_string());
          if (!bdalab) return measure(*t);
          const std::vector<commonio::TrajectoryPoint>& rows = t->samples();
          kinematics::BdalabOptions bd;
          bd.pressure_threshold = opt.threshold;
          std::vector<double> values = kinematics::bdalab_features(rows, bd);
          if (std::adjacent_find(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return b.t < a.t; }) !=
              rows.end()) {
            ++backward;
            for (std::size_t i = 0; i < values.size(); ++i)
              if (!kinematics::is_time_free_column(columns[i])) values[i] = std::numeric_limits<double>::quiet_NaN();
          }
          emit({}, values);
        },
        bar.hear());
  }
  // Which measures have no value, and how often: docs/kinematics.md says when.
  std::string summary;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (missing[i] > 0) summary += format("{}{} ({})", summary.empty() ? "" : ", ", columns[i], missing[i]);
  // Units far off show in every measure: say so once, with the likely cause.
  const double speed = stats::median(trial_speeds_mm), height = stats::median(heights_mm);
  if ((std::isfinite(speed) && (speed < 5 || speed > 300)) || (std::isfinite(height) && (height < 1 || height > 60)))
    err << format("WARNING: the median speed on paper is {} mm/s and the median character height {} mm, where "
                  "handwriting gives 5 to 300 mm/s and 1 to 60 mm: the units per millimetre ({}) are likely "
                  "wrong",
                  numformat::fixed(speed, 1), numformat::fixed(height, 1),
                  lines_per_mm ? "from --resolution" : "from the session description")
        << '\n';
  if (backward > 0)
    err << format("Times go backward in {} of {} rows: their measures of time are empty cells", backward, units)
        << '\n';
  if (!summary.empty())
    err << format("Empty cells of {} rows, by measure: {}", units, summary) << '\n';
  if (opt.output) {
    files::write_output(*opt.output, table);
    err << format("Wrote {}", *opt.output) << '\n';
  } else {
    out << table;
  }
  return 0;
}

void add_kinematics(CLI::App& app, CommandTable& table) {
  using Set = KinematicsOptions::MeasureSet;
  using Level = KinematicsOptions::Level;
  auto opt = std::make_shared<KinematicsOptions>();
  auto* cmd =
      app.add_subcommand("kinematics", "Kinematic and temporal measures, one CSV row per trial, character or stroke");
  cmd->add_option("DIR", opt->dirs,
                  "Raw folders (the proposed segmentation) or coded folders (the coder's); several load as blocks")
      ->required();
  cmd->add_option("--set", opt->set, "glyphora, or bdalab (the published library's trial features)")
      ->transform(choice<Set>({{"glyphora", Set::glyphora}, {"bdalab", Set::bdalab}}))
      ->default_str("glyphora");
  cmd->add_option("--level", opt->level, "trial, character or stroke")
      ->transform(choice<Level>({{"trial", Level::trial}, {"character", Level::character}, {"stroke", Level::stroke}}))
      ->default_str("trial");
  cmd->add_option("--threshold", opt->threshold, "bdalab: pressure above which a sample is on the surface")
      ->capture_default_str();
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
