// Writing shows upright wherever it is drawn: an upright "L" brought in by
// every path into a raw folder is drawn with its corner at the lower left by
// `render` and by the coding window's mapping, and the corpus generator's
// tall letters rise above the others.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "commands.hpp"
#include "common/trajectory.hpp"
#include "corpus.hpp"
#include "coding/ui/drawing.hpp"
#include "rawsession/reader.hpp"
#include "support/cli_run.hpp"
#include "support/orientation.hpp"
#include "support/temp_dir.hpp"

using glyphora::testing::run_cli;
using glyphora::testing::TempDir;

namespace {

// The L as the tablet gives it (y upward): down the left side, then along
// the bottom.
std::vector<std::pair<double, double>> l_points() {
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i <= 20; ++i) p.emplace_back(100, 300 - 10 * i);
  for (int i = 1; i <= 15; ++i) p.emplace_back(100 + 10 * i, 100);
  return p;
}

struct Path {
  const char* name;
  std::vector<std::string> import;  // import arguments before the input and the folder; empty: written as the recorder does
  const char* file;
  std::string content;
};

std::vector<Path> paths() {
  std::string svc_xy = "36\n", svc_yx = "36\n", csv = "x,y,pressure,time\n", raw = "x,y,pressure,time\n";
  std::string trace;
  int t = 0;
  for (const auto& [x, y] : l_points()) {
    const std::string xs = std::to_string(static_cast<int>(x)), ys = std::to_string(static_cast<int>(y));
    const std::string ms = std::to_string(t), s = std::to_string(t / 1000.0);
    svc_xy += xs + " " + ys + " " + ms + " 1 0 0 500\n";
    svc_yx += ys + " " + xs + " " + ms + " 1 0 0 500\n";
    csv += xs + "," + ys + ",500," + s + "\n";
    raw += xs + "," + ys + ",50," + s + "\n";
    trace += (trace.empty() ? "" : ", ") + xs + " " + ys + " 500 " + s;
    t += 10;
  }
  const std::string inkml =
      "<ink xmlns=\"http://www.w3.org/2003/InkML\"><traceFormat><channel name=\"X\"/><channel name=\"Y\"/>"
      "<channel name=\"F\"/><channel name=\"T\"/></traceFormat><trace>" + trace + "</trace></ink>";
  return {{"svc xy", {"svc"}, "l.svc", svc_xy},
          {"svc yx", {"svc", "--svc-order", "yx"}, "l.svc", svc_yx},
          {"inkml", {"inkml"}, "l.inkml", inkml},
          {"csv", {"csv"}, "l.csv", csv},
          {"recorder's files", {}, "t1.csv", raw}};
}

// Ink pixels of a rendered picture: the characters' colours, not the grey
// of the air or the black ground.
std::vector<std::pair<double, double>> ink_pixels(const QImage& image) {
  std::vector<std::pair<double, double>> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100)
        out.emplace_back(x, y);
    }
  return out;
}

// Where the coding window puts each sample of one trial of the folder.
std::vector<std::pair<double, double>> window_points(const std::string& raw, std::size_t trial = 0) {
  const auto trials = glyphora::rawsession::load_session(raw).trials();
  const auto& dots = trials.at(trial)->samples;
  const auto fit = glyphora::coding::ui::get_expand_ratio(dots, QSize(1300, 600), 25, 25);
  glyphora::coding::ui::DrawingTable table;
  table.set_fit(fit.ratio, fit.offset, 25);
  std::vector<std::pair<double, double>> out;
  for (const auto& p : dots) {
    const QPointF at = table.to_scene(p.x, p.y);
    out.emplace_back(at.x(), at.y());
  }
  return out;
}

}  // namespace

TEST(Orientation, AnUprightLFromEveryPathIsDrawnUpright) {
  for (const Path& path : paths()) {
    SCOPED_TRACE(path.name);
    TempDir dir;
    const std::string raw = dir.file("raw");
    if (path.import.empty()) {
      dir.write("raw/trials.csv",
                "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
                "1,1,L,OK,0,d,t,t1.csv,\n");
      dir.write("raw/t1.csv", path.content);
    } else {
      std::vector<std::string> args = {"import"};
      args.insert(args.end(), path.import.begin(), path.import.end());
      args.push_back(dir.write(path.file, path.content));
      args.push_back(raw);
      const auto r = run_cli(args);
      ASSERT_EQ(r.code, 0) << r.err;
    }
    EXPECT_TRUE(glyphora::testing::is_upright_L(window_points(raw)));
    const auto r = run_cli({"render", raw, "--trial", "1", "-o", dir.file("l.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const QImage image(QString::fromStdString(dir.file("l.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(glyphora::testing::is_upright_L(ink_pixels(image)));
  }
}

TEST(Orientation, TheCorpusGeneratorsTallLettersRiseAboveTheOthers) {
  TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 3;
  options.words = {"lo"};
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  const auto trials = glyphora::rawsession::load_session(dir.file("raw")).trials();
  for (std::size_t k = 0; k < trials.size(); ++k) {
    const auto& trial = trials[k];
    // The "l": a hook, then its bar written from the top down; then the "o".
    const auto& pts = trial->samples;
    std::vector<std::vector<double>> strokes;  // the y of each ink stroke's samples
    bool down = false;
    for (const auto& p : pts) {
      if (p.z > 0 && !down) strokes.emplace_back();
      down = p.z > 0;
      if (down) strokes.back().push_back(p.y);
    }
    ASSERT_EQ(strokes.size(), 3u);
    const auto& bar = strokes[1];
    EXPECT_GT(bar.front(), bar.back());  // from the top down, y growing upward
    EXPECT_GT(*std::max_element(bar.begin(), bar.end()),
              *std::max_element(strokes[2].begin(), strokes[2].end()) + 10);  // above the "o"
    // And the window draws it so: the bar's top is the highest ink.
    const auto drawn = window_points(dir.file("raw"), k);
    double top = 1e9, bar_top = 1e9;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (pts[i].z > 0) top = std::min(top, drawn[i].second);
      if (pts[i].z > 0 && pts[i].y == *std::max_element(bar.begin(), bar.end())) bar_top = drawn[i].second;
    }
    EXPECT_EQ(bar_top, top);
  }
}

// With the tablet's units known, a picture carries a 10 mm scale bar.
TEST(Orientation, KnownUnitsGiveAScaleBar) {
  TempDir dir;
  const std::string svc = dir.write("l.svc", paths()[0].content);
  ASSERT_EQ(run_cli({"import", "svc", svc, dir.file("plain")}).code, 0);
  ASSERT_EQ(run_cli({"import", "svc", svc, dir.file("mm"), "--resolution", "10"}).code, 0);
  ASSERT_EQ(run_cli({"render", dir.file("plain"), "--trial", "1", "-o", dir.file("plain.svg")}).code, 0);
  ASSERT_EQ(run_cli({"render", dir.file("mm"), "--trial", "1", "-o", dir.file("mm.svg")}).code, 0);
  EXPECT_EQ(dir.read("plain.svg").find(">10 mm<"), std::string::npos);
  EXPECT_NE(dir.read("mm.svg").find(">10 mm<"), std::string::npos);
}
