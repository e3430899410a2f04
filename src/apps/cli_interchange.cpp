// Commands that bring other recorders' files in and send sessions out.

#include <filesystem>

#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "encoder/dataio.hpp"
#include "interchange/inkml.hpp"
#include "interchange/raw_folder.hpp"
#include "interchange/text_formats.hpp"
#include "recorder/targets.hpp"

namespace fs = std::filesystem;

namespace glyphora::cli {

namespace {

std::optional<double> units_per_second(const std::string& unit) {
  if (unit == "s") return 1.0;
  if (unit == "ms") return 1e3;
  if (unit == "us") return 1e6;
  return std::nullopt;
}

}  // namespace


int import_session(const ImportOptions& opt, std::ostream& out, std::ostream& err) {
  if (opt.format != "inkml" && opt.format != "svc" && opt.format != "csv") {
    err << format("FORMAT must be inkml, svc or csv, got \"{}\"", text::shown(opt.format)) << '\n';
    return 2;
  }
  if (opt.paths.size() < 2) {
    err << "Give at least one input file and the raw session folder to create\n";
    return 2;
  }
  if (opt.svc_order != "xy" && opt.svc_order != "yx") {
    err << format("--svc-order must be xy or yx, got \"{}\"", text::shown(opt.svc_order)) << '\n';
    return 2;
  }
  if (opt.sampling_rate && !(*opt.sampling_rate > 0)) {
    err << format("--sampling-rate must be above 0, got {}", *opt.sampling_rate) << '\n';
    return 2;
  }
  if (opt.resolution && !(*opt.resolution > 0)) {
    err << format("--resolution must be above 0, got {}", *opt.resolution) << '\n';
    return 2;
  }
  interchange::CsvColumns columns;
  if (opt.format == "csv") {
    const auto unit = units_per_second(opt.time_unit);
    if (!unit) {
      err << format("--time-unit must be s, ms or us, got \"{}\"", text::shown(opt.time_unit)) << '\n';
      return 2;
    }
    try {
      if (opt.columns) columns = interchange::parse_csv_columns(*opt.columns);
    } catch (const InvalidValue& e) {
      err << e.what() << '\n';
      return 2;
    }
    columns.time_units_per_second = *unit;
  }
  const std::string raw_dir = opt.paths.back();
  const std::vector<std::string> inputs(opt.paths.begin(), opt.paths.end() - 1);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(raw_dir, ec)) && !(fs::is_directory(raw_dir, ec) && fs::is_empty(raw_dir, ec))) {
    err << format("{} already exists and is not an empty folder; choose a new folder", raw_dir) << '\n';
    return 1;
  }

  // Every input is read before anything is written.
  interchange::ReadOptions read_options{opt.sampling_rate, opt.resolution};
  std::vector<interchange::ImportedTrial> trials;
  for (const std::string& path : inputs) {
    const std::string bytes = files::read_file(path);
    if (opt.format == "inkml") {
      auto read = interchange::read_inkml(bytes, path, read_options);
      for (auto& t : read) {
        if (!t.target) t.target = fs::path(path).stem().string();
        trials.push_back(std::move(t));
      }
    } else {
      auto t = opt.format == "svc" ? interchange::read_svc(bytes, path, opt.svc_order == "yx")
                                   : interchange::read_column_csv(bytes, path, columns);
      t.target = fs::path(path).stem().string();
      trials.push_back(std::move(t));
    }
  }
  if (opt.targets) {
    const recorder::LoadedTargets loaded = recorder::load_targets(*opt.targets);
    if (!loaded.targets) {
      err << format("Cannot read the targets file {}: {}", *opt.targets, loaded.error ? loaded.error->second : "")
          << '\n';
      return 1;
    }
    if (loaded.targets->size() < trials.size()) {
      err << format("The targets file {} has {} targets for {} trials", *opt.targets, loaded.targets->size(),
                    trials.size())
          << '\n';
      return 1;
    }
    for (std::size_t i = 0; i < trials.size(); ++i) {
      trials[i].target = (*loaded.targets)[i].value;
      trials[i].target_id = (*loaded.targets)[i].id;
    }
  }
  interchange::write_raw_folder(raw_dir, trials);
  std::size_t samples = 0;
  for (const auto& t : trials) {
    samples += t.samples.size();
    if (t.unknown_points > 0)
      out << format("Left out {} points of {} with an unknown position, pressure or time", t.unknown_points, t.source)
          << '\n';
  }
  out << format("Imported {} trials ({} samples) from {} files into {}", trials.size(), samples, inputs.size(),
                raw_dir)
      << '\n';
  return 0;
}

int export_inkml(const ExportInkmlOptions& opt, std::ostream& out, std::ostream& err) {
  if (refuses_session_file(opt.output, {opt.dir}, err)) return 2;
  interchange::InkmlExportOptions options;
  options.trial = opt.trial;
  const std::string document = interchange::export_inkml(opt.dir, options);
  files::replace_file(opt.output, document);
  out << format("Wrote {}", opt.output) << '\n';
  return 0;
}

}  // namespace glyphora::cli
