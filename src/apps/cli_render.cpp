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
#include "sessions/session_source.hpp"
#include "render/trial_render.hpp"

namespace glyphora::cli {

// Draws one sub-trial in four steps: check the output name, read the folder and keep the matching
// sub-trial, build its picture, then encode it in memory and write it. It returns 2 when the
// output name is refused and 1 when there is nothing to draw; failures in encoding throw.
int render(const RenderCommandOptions& opt, std::ostream& /*out*/, std::ostream& err) {
  // Only the test uses the lower-case copy: "Trial.SVG" is accepted and keeps its spelling on
  // disk.
  const std::string lower = text::to_lower_ascii(opt.output);
  const bool svg = lower.ends_with(".svg");
  if (!svg && !lower.ends_with(".png")) {
    err << format("The output must be an .svg or a .png file, got \"{}\"", text::shown(opt.output)) << '\n';
    return 2;
  }
  // Checked before the folder is opened, so a refused output costs no reading.
  if (refuses_session_file(opt.output, {opt.dir}, err)) return 2;
  // The folder is read whole, as every reader reads it (a folder that cannot
  // be read is refused), holding only the sub-trial to draw.
  const sessions::SessionSource session = sessions::SessionSource::open(opt.dir, opt.proposal);
  codedsession::CodedTrialPtr trial;
  bool trial_seen = false, recorded_empty = false;
  session.for_each([&](const codedsession::CodedTrialPtr& t) {
    // Once a sub-trial is held the rest are passed over, so the first match in reading order wins.
    if (t->trial_id != opt.trial || trial) return;
    // A raw trial recorded without a sample is no picture.
    if (!session.coded() && t->samples().empty()) {
      recorded_empty = true;
      return;
    }
    // Set before the sub-trial number is compared, so that a missing sub-trial can be told from a
    // missing trial in the message below.
    trial_seen = true;
    if (!opt.sub_trial || t->sub_trial_num == *opt.sub_trial) trial = t;
  });
  if (!trial) {
    // A trial that was seen but not kept means a sub-trial number was given, since without one the
    // first would have been taken; the dereference relies on that.
    if (trial_seen)
      err << format("Trial {} in {} has no sub-trial {}", opt.trial, opt.dir, *opt.sub_trial) << '\n';
    else if (recorded_empty)
      err << format("Trial {} in {} was recorded without a sample: there is nothing to draw", opt.trial, opt.dir)
          << '\n';
    else
      err << format("No trial {} in {}", opt.trial, opt.dir) << '\n';
    return 1;
  }
  // Left empty without --pauses; otherwise milliseconds become seconds, so 250 gives 0.25.
  std::optional<double> pause_seconds;
  if (opt.pauses_ms) pause_seconds = *opt.pauses_ms / 1000.0;
  const coding::TrialPicture picture = coding::trial_picture(*trial, pause_seconds);
  render::RenderOptions ro;
  ro.width = opt.width;
  // Trial 12 of a raw folder is titled "Trial 12"; sub-trial 2 of it in a coded folder is "Trial
  // 12.2".
  ro.title = format("Trial {}", trial->trial_id) + (session.coded() ? format(".{}", trial->sub_trial_num) : "");
  // A folder without a description leaves the scale as RenderOptions sets it.
  if (const auto description = rawsession::read_description(opt.dir)) ro.units_per_mm = rawsession::units_per_mm(*description);
  std::string bytes;
  if (svg) {
    const QByteArray doc = render::trial_svg(picture, ro);
    bytes.assign(doc.constData(), static_cast<std::size_t>(doc.size()));
  } else {
    QByteArray png;
    // The buffer writes into png, which is declared first so that it outlives the buffer.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!render::trial_image(picture, ro).save(&buffer, "PNG")) throw Error("Cannot encode the picture as PNG");
    bytes.assign(png.constData(), static_cast<std::size_t>(png.size()));
  }
  // Written whole or not at all.
  files::write_output(opt.output, bytes);
  // The note goes to err, as do the refusals above; this command prints nothing on out.
  err << format("Wrote {}", opt.output) << '\n';
  return 0;
}

// The trial number and the output are required here, so render can use both without testing for
// them.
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
