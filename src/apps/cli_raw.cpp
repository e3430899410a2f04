// Commands over raw session folders: checking and the proposed segmentation.

#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "coding/segment_table.hpp"
#include "registry.hpp"

#include "common/csv.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "coding/letters.hpp"
#include "coding/segmentation.hpp"
#include "analysis/quality.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::cli {

namespace {

// One decimal, as people read figures; beyond a billion (intervals of
// nearly nothing) the short exponent form, not hundreds of digits.
std::string figure(double v) {
  // 12.34 gives "12.3". NaN and infinity fail this comparison as well and take the exponent form
  // below, which prints them as words.
  if (std::abs(v) < 1e9) return numformat::fixed(v, 1);
  char text[32];
  // Four significant digits with sign and exponent take at most 11 characters, so the buffer has
  // room; 2500000000 gives "2.5e+09".
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string ms(double seconds) { return figure(seconds * 1000.0); }

// Tables go out in pieces of about this size.
constexpr std::size_t output_chunk = 1 << 16;

// samples_per_second stands for the whole group of interval figures: the median and the
// percentiles are dereferenced without a check of their own, so they must be set whenever it is.
// Only rate_hz may be missing by itself, and then reads "no".
void print_quality(const analysis::SessionQuality& q, std::ostream& out) {
  if (q.samples_per_second)
    out << format("Sampling: {} samples per second (the mean interval between samples, gaps over {} ms left out); "
                  "{} by the median interval ({} ms); 90% of intervals from {} to {} ms",
                  q.rate_hz ? figure(*q.rate_hz) : std::string("no"), ms(q.gap_seconds),
                  figure(*q.samples_per_second), ms(*q.median_interval), ms(*q.p5_interval), ms(*q.p95_interval))
        << '\n';
  else
    out << "Sampling: no interval between two samples\n";
  out << "Intervals:";
  // The index of a bin is its lower edge in milliseconds and the last bin is open-ended: three
  // counts are labelled "0-1", "1-2" and "2+". Bins without intervals are passed over.
  for (std::size_t i = 0; i < q.histogram.counts.size(); ++i) {
    if (q.histogram.counts[i] == 0) continue;
    if (i + 1 == q.histogram.counts.size())
      out << format(" {}+ ms: {};", i, q.histogram.counts[i]);
    else
      out << format(" {}-{} ms: {};", i, i + 1, q.histogram.counts[i]);
  }
  out << '\n';
  out << "Findings: " << (q.findings.empty() ? std::string("none") : std::to_string(q.findings.size())) << '\n';
  for (const auto& f : q.findings) out << "  " << f.message << '\n';
}

}  // namespace

// The returned function holds a pointer to this object, so the LoadingBar must outlive the reading
// it listens to. The bar itself is made at the first fraction reported, so a reading that reports
// none draws nothing. When no bar is wanted the result is an empty function.
std::function<void(double)> LoadingBar::hear() {
  if (!shown_) return nullptr;
  return [this](double fraction) {
    if (!bar_) bar_.emplace(1.0, "Loading: ", "", true, &err_);
    bar_->progress(fraction);
  };
}

rawsession::RawDataset load_raw_session(const std::string& dir, bool progress, std::ostream& err) {
  LoadingBar bar(progress, err);
  return rawsession::load_session(dir, bar.hear());
}

int validate_raw(const std::string& dir, std::ostream& out, std::ostream& err, bool progress, bool quality) {
  // The reason is this command's answer and goes to out, while segment sends the same message to
  // err to keep it out of its CSV.
  if (auto why = rawsession::why_not_a_raw_folder(dir)) {
    out << *why << '\n';
    return 1;
  }
  // One trial at a time: a session larger than memory is checked in the memory of a few trials.
  std::size_t trials = 0, points = 0, on_paper = 0;
  std::vector<long long> empty;
  std::optional<analysis::QualityCheck> check;
  if (quality) check.emplace();
  LoadingBar bar(progress, err);
  rawsession::for_each_trial(
      dir,
      [&](rawsession::RawTrialPtr t) {
        // An empty trial is listed by number only and does not count in the "Trials" figure.
        if (t->samples.empty()) {
          empty.push_back(t->trial_id);
          if (check) check->add_empty(t->trial_id);
          return;
        }
        ++trials;
        points += t->samples.size();
        // The comparison adds 1 or 0: a point is on paper when its z is above zero.
        for (const auto& p : t->samples) on_paper += p.z > 0;
        if (check) check->add(t->trial_id, t, t->samples);  // checked on the pool, in order
      },
      bar.hear());
  // Nothing is printed until the whole folder has been read, so a reading that throws leaves no
  // half summary on out.
  out << "Raw session: " << dir << '\n';
  out << "Trials: " << trials << '\n';
  out << "Points: " << points << " (" << on_paper << " on paper)\n";
  out << "Empty trials: ";
  if (empty.empty()) {
    out << "none";
  } else {
    for (std::size_t i = 0; i < empty.size(); ++i) out << (i ? ", " : "") << empty[i];
  }
  out << '\n';
  if (check) print_quality(check->finish(), out);
  return 0;
}

// The default segmentation of every trial (or one), one CSV row per stroke.
int segment(const SegmentOptions& opt, std::ostream& out, std::ostream& err) {
  if (auto why = rawsession::why_not_a_raw_folder(opt.dir)) {
    err << *why << '\n';
    return 1;
  }
  const auto source = sessions::SessionSource::open(opt.dir, {opt.proposal, opt.overlap, opt.model, opt.join});
  // Without --trial this is true from the start, so a session with no strokes still prints its
  // heading row and succeeds. With --trial it turns true only when that trial comes by.
  bool found = !opt.trial;
  std::string text;
  csv::append_row(text, coding::segment_columns, "\n");
  std::vector<std::string> row(coding::segment_columns.size());
  // A missing value, held as NaN, becomes an empty CSV cell.
  const auto number = [](double v) { return std::isnan(v) ? std::string() : numformat::repr(v); };
  LoadingBar bar(opt.progress, err);
  source.for_each_sub_trial(
      [&](coding::SubTrial&& sub) {
        // This test comes before the one for the trial's number, so a requested trial without
        // samples is reported as not found.
        if (sub.segmentation.samples.empty()) return;
        if (opt.trial && sub.trial.trial_id != *opt.trial) return;
        found = true;
        coding::for_each_segment_row(sub.trial.trial_id, sub.segmentation, [&](const coding::SegmentRow& r) {
          row = {std::to_string(r.trial_id), std::to_string(r.char_num), std::to_string(r.stroke_num),
                 r.on_paper ? "1" : "0",     std::to_string(r.n_points), number(r.t_first),
                 number(r.t_last),           number(r.x_min),            number(r.x_max)};
          csv::append_row(text, row, "\n");
        });
        // Written as made, once there is something to write (a trial asked
        // for and not found prints nothing).
        if (found && text.size() >= output_chunk) {
          // Clearing after each piece keeps the text held to about one chunk plus the rows of one
          // sub-trial, however long the session is.
          out << text;
          text.clear();
        }
      },
      bar.hear());
  // found can be false here only if a trial was asked for, so opt.trial has a value to print.
  if (!found) {
    err << format("No trial {} in {}", *opt.trial, opt.dir) << '\n';
    return 1;
  }
  // The last piece, or the whole table when it never reached the chunk size.
  out << text;
  return 0;
}

// The options live in a shared pointer because the parser fills them after this function has
// returned; the handler kept in the table holds them until the command runs.
void add_validate_raw(CLI::App& app, CommandTable& table) {
  struct Options {
    std::string dir;
    bool quality = false;
  };
  auto opt = std::make_shared<Options>();
  auto* cmd = app.add_subcommand("validate-raw", "Check a raw session folder and summarise its trials");
  cmd->add_option("DIR", opt->dir, "Raw session folder")->required();
  cmd->add_flag("--quality", opt->quality,
                "Also check the recording: sampling, gaps, repeated or backward times, repeated samples, "
                "saturated pressure, trials without ink or of unusual length");
  table.add(cmd, [opt](const CommandContext& c) { return validate_raw(opt->dir, c.out, c.err, c.progress, opt->quality); });
}

void add_segment(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<SegmentOptions>();
  auto* cmd = app.add_subcommand("segment", "Print the proposed segmentation of a raw session as CSV, one row per stroke");
  cmd->add_option("RAW_DIR", opt->dir, "Raw session folder")->required();
  cmd->add_option("--trial", opt->trial, "Only the trial with this number")->check(trial_number);
  cmd->add_option("--overlap", opt->overlap,
                  "Strokes overlapping horizontally by at least this fraction join one character")
      ->check(open_fraction)
      ->capture_default_str();
  // The transform turns the typed word into the stored choice, and the help text is given its
  // default as a word to match.
  cmd->add_option("--proposal", opt->proposal,
                  "default: strokes grouped by their horizontal overlap; letters: the ink cut into the target's letters")
      ->transform(proposal_choice())
      ->default_str("default");
  add_model_option(cmd, opt->model);
  add_join_option(cmd, opt->join);
  table.add(cmd, [opt](const CommandContext& c) {
    // Progress is no option of this command: it comes with the context and must be copied before
    // segment reads it.
    opt->progress = c.progress;
    return segment(*opt, c.out, c.err);
  });
}

}  // namespace glyphora::cli
