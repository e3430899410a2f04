#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <exception>
#include <string>

#include "common/error.hpp"
#include "glyphora/version.hpp"
#include "recorder/results.hpp"

namespace glyphora::cli {

namespace {

int validate_raw(const std::string& dir, std::ostream& out, std::ostream& err) {
  if (auto why = recorder::is_invalid_data_directory(dir)) {
    out << *why << '\n';
    return 1;
  }
  const recorder::RawDataset ds = recorder::load_experiment(dir);
  const auto trials = ds.trials();
  std::size_t on_paper = 0;
  for (const auto& t : trials) on_paper += t->on_paper_points().size();
  out << "Raw session: " << dir << '\n';
  out << "Trials: " << trials.size() << '\n';
  out << "Points: " << ds.n_traj_points() << " (" << on_paper << " on paper)\n";
  out << "Empty trials: ";
  if (ds.empty_trial_ids.empty()) {
    out << "none";
  } else {
    for (std::size_t i = 0; i < ds.empty_trial_ids.size(); ++i) out << (i ? ", " : "") << ds.empty_trial_ids[i];
  }
  out << '\n';
  (void)err;
  return 0;
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Glyphora: checking and analysis of handwriting session folders", "glyphora"};
  app.set_version_flag("--version", "glyphora " + version_text());
  app.require_subcommand(1);

  std::string raw_dir;
  auto* validate = app.add_subcommand("validate-raw", "Check a raw session folder and summarise its trials");
  validate->add_option("DIR", raw_dir, "Raw session folder")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints help or the version to `out` (exit 0), or the usage error to
    // `err`; usage errors exit with 2, as command-line tools conventionally do.
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  try {
    if (*validate) return validate_raw(raw_dir, out, err);
  } catch (const std::exception& e) {
    err << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace glyphora::cli
