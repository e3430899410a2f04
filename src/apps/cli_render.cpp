// One trial as a picture: SVG in tablet units, or PNG.

#include <QBuffer>
#include <algorithm>
#include <map>

#include "commands.hpp"
#include "registry.hpp"
#include "rawsession/description.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "codedsession/folder.hpp"
#include "coding/segmentation.hpp"
#include "pictures.hpp"
#include "render/trial_render.hpp"

namespace glyphora::cli {

PictureSession load_picture_session(const std::string& dir, bool progress, std::ostream& err,
                                    const sessions::ProposalChoice& proposal) {
  PictureSession s;
  s.dir = dir;
  const sessions::SessionSource source = sessions::SessionSource::open(dir, proposal);
  s.coded = source.coded();
  LoadingBar bar(progress && !s.coded, err);
  source.for_each(
      [&](const codedsession::CodedTrialPtr& t) {
        // A raw trial recorded without a sample is no picture, but the
        // data-quality checks count it.
        if (!s.coded && t->samples().empty()) return s.empty_trial_ids.push_back(t->trial_id);
        s.trials.push_back(t);
      },
      bar.hear());
  if (!s.coded) {
    for (const auto& t : s.trials) s.recording.push_back({t->trial_id, t->samples()});
    return s;
  }
  std::map<long long, std::vector<const codedsession::CodedTrial*>> by_trial;
  for (const auto& t : s.trials) by_trial[t->trial_id].push_back(t.get());
  for (auto& [id, subs] : by_trial) {
    std::stable_sort(subs.begin(), subs.end(),
                     [](const auto* a, const auto* b) { return a->sub_trial_num < b->sub_trial_num; });
    if (subs.size() == 1) {
      s.recording.push_back({id, subs.front()->samples()});
      continue;
    }
    auto& points = s.joined_.emplace_back();
    for (const auto* t : subs) points.insert(points.end(), t->samples().begin(), t->samples().end());
    s.recording.push_back({id, points});
  }
  return s;
}

int render(const RenderCommandOptions& opt, std::ostream& /*out*/, std::ostream& err) {
  const std::string lower = text::to_lower_ascii(opt.output);
  const bool svg = lower.ends_with(".svg");
  if (!svg && !lower.ends_with(".png")) {
    err << format("The output must be an .svg or a .png file, got \"{}\"", text::shown(opt.output)) << '\n';
    return 2;
  }
  if (refuses_session_file(opt.output, {opt.dir}, err)) return 2;
  const PictureSession session = load_picture_session(opt.dir, false, err, opt.proposal);
  codedsession::CodedTrialPtr trial;
  bool trial_seen = false;
  for (const auto& t : session.trials) {
    if (t->trial_id != opt.trial) continue;
    trial_seen = true;
    if (!opt.sub_trial || t->sub_trial_num == *opt.sub_trial) {
      trial = t;
      break;
    }
  }
  if (!trial) {
    const auto& empty = session.empty_trial_ids;
    if (trial_seen)
      err << format("Trial {} in {} has no sub-trial {}", opt.trial, opt.dir, *opt.sub_trial) << '\n';
    else if (!session.coded && std::find(empty.begin(), empty.end(), opt.trial) != empty.end())
      err << format("Trial {} in {} was recorded without a sample: there is nothing to draw", opt.trial, opt.dir)
          << '\n';
    else
      err << format("No trial {} in {}", opt.trial, opt.dir) << '\n';
    return 1;
  }
  std::optional<double> pause_seconds;
  if (opt.pauses_ms) pause_seconds = *opt.pauses_ms / 1000.0;
  const coding::TrialPicture picture = coding::trial_picture(*trial, pause_seconds);
  render::RenderOptions ro;
  ro.width = opt.width;
  ro.title = format("Trial {}", trial->trial_id) + (session.coded ? format(".{}", trial->sub_trial_num) : "");
  if (const auto description = rawsession::read_description(opt.dir)) ro.units_per_mm = rawsession::units_per_mm(*description);
  std::string bytes;
  if (svg) {
    const QByteArray doc = render::trial_svg(picture, ro);
    bytes.assign(doc.constData(), static_cast<std::size_t>(doc.size()));
  } else {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!render::trial_image(picture, ro).save(&buffer, "PNG")) throw Error("Cannot encode the picture as PNG");
    bytes.assign(png.constData(), static_cast<std::size_t>(png.size()));
  }
  // Written whole or not at all.
  files::write_output(opt.output, bytes);
  err << format("Wrote {}", opt.output) << '\n';
  return 0;
}

void add_render(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<RenderCommandOptions>();
  auto* cmd = app.add_subcommand(
      "render", "Draw one trial as the coding window does, as an SVG (in tablet units) or a PNG picture");
  cmd->add_option("DIR", opt->dir, "Raw folder (the proposed segmentation) or coded folder (the coder's)")->required();
  cmd->add_option("--trial", opt->trial, "The trial's number")->required()->check(trial_number);
  cmd->add_option("--sub-trial", opt->sub_trial, "The sub-trial of a coded folder (the first when not given)");
  cmd->add_option("-o,--output", opt->output, "The picture to write: FILE.svg or FILE.png")->required();
  cmd->add_option("--width", opt->width, "The picture's width in pixels")
      ->check(CLI::Range(16, 20000))
      ->capture_default_str();
  cmd->add_option("--pauses", opt->pauses_ms,
                  "Circle every pause in the air longer than this many milliseconds, sized by its length")
      ->check(non_negative_number);
  add_proposal_options(cmd, opt->proposal);
  table.add(cmd, [opt](const CommandContext& c) { return render(*opt, c.out, c.err); });
}

}  // namespace glyphora::cli
