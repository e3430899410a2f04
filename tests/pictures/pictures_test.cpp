// Pictures of trials and the session report: the SVG's structure on a small
// trial made for it, a PNG against a stored one, the report's parts, and
// the failures that must leave no file behind.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <fstream>
#include <iterator>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/files.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

using glyphora::testing::TempDir;

namespace {

using Result = glyphora::testing::CliResult;
const auto run = glyphora::testing::run_cli;

const char* const index_header =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";

// Trial 1: from the air, a horizontal ink stroke and a slanted one across it (one
// character), 200 ms in the air, then a horizontal stroke to the right (a
// second character). Samples every 5 ms; rows are x,y,pressure,time.
std::string fixture_rows() {
  std::string rows = "x,y,pressure,time\n";
  double t = 0;
  auto add = [&](double x, double y, int pressure, double dt = 0.005) {
    rows += std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + "," +
            std::to_string(pressure) + "," + std::to_string(t) + "\n";
    t += dt;
  };
  add(0, 90, 0);
  for (int i = 0; i <= 10; ++i) add(10 * i, 100, 50);
  add(80, 80, 0);
  add(60, 60, 0);
  for (int i = 0; i <= 10; ++i) add(40 + 2 * i, 50 + 10 * i, 50);
  add(70, 150, 0, 0.2);
  add(250, 150, 0);
  for (int i = 0; i <= 10; ++i) add(300 + 10 * i, 100, 50);
  return rows;
}

// A raw folder with the fixture as trial 1; `extra` rows are trial 2's.
void write_session(const TempDir& dir, const std::string& extra = "") {
  std::string index = index_header;
  index += "1,1,ab,OK,0,d,t,t1.csv,\n";
  dir.write("raw/t1.csv", fixture_rows());
  if (!extra.empty()) {
    index += "2,2,c,OK,0,d,t,t2.csv,\n";
    dir.write("raw/t2.csv", "x,y,pressure,time\n" + extra);
  }
  dir.write("raw/trials.csv", index);
}

struct Polyline {
  std::string color;
  std::string first, last;
  std::size_t n = 0;
};

// The polylines in document order, each with the stroke colour of the group
// around it.
std::vector<Polyline> polylines(const std::string& svg) {
  static const std::regex re(R"re(<g [^>]*stroke="(#[0-9a-f]{6})"|<polyline[^>]*points="([^"]*)")re");
  std::vector<Polyline> out;
  std::string color;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      color = (*it)[1];
      continue;
    }
    Polyline p;
    p.color = color;
    std::istringstream points((*it)[2]);
    for (std::string xy; points >> xy; ++p.n) {
      if (p.n == 0) p.first = xy;
      p.last = xy;
    }
    out.push_back(p);
  }
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

TEST(Render, TheSvgHoldsEachStrokeInItsCharactersShadeInTabletUnits) {
  TempDir dir;
  write_session(dir);
  const Result r = run({"render", dir.file("raw"), "--trial", "1", "-o", dir.file("t.svg"), "--width", "400"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Wrote " + dir.file("t.svg") + "\n");
  const std::string svg = dir.read("t.svg");
  // The movement in the air first, thin and grey, from where the pen left
  // the paper to where it came down; then the ink in time order, the first
  // character orange in two shades, the second cyan. Points are samples.
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 6u) << svg;
  struct Line {
    const char* color;
    const char* first;
    const char* last;
    std::size_t n;
  };
  const std::vector<Line> expected = {{"#808080", "0,90", "0,100", 2},     {"#808080", "100,100", "40,50", 4},
                                      {"#808080", "60,150", "300,100", 4}, {"#ff8b00", "0,100", "100,100", 11},
                                      {"#ff7f00", "40,50", "60,150", 11},  {"#00ffff", "300,100", "400,100", 11}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].color, expected[i].color) << i;
    EXPECT_EQ(lines[i].first, expected[i].first) << i;
    EXPECT_EQ(lines[i].last, expected[i].last) << i;
    EXPECT_EQ(lines[i].n, expected[i].n) << i;
  }
  // Labels "character.stroke"; a pixel width and a view box in tablet units
  // (16 px margins at 0.92 px per unit), y mirrored by one transform.
  EXPECT_EQ(count(svg, "<text"), 3u);
  for (const char* label : {">1.1<", ">1.2<", ">2.1<"}) EXPECT_NE(svg.find(label), std::string::npos) << label;
  EXPECT_NE(svg.find("<svg width=\"400\" height=\"124\""), std::string::npos) << svg.substr(0, 300);
  EXPECT_NE(svg.find("viewBox=\"-17.3913 -167.391 434.783 134.783\""), std::string::npos) << svg.substr(0, 300);
  EXPECT_EQ(count(svg, "<circle"), 0u);
  EXPECT_NE(svg.find("transform=\"matrix(1,0,0,-1,0,0)\""), std::string::npos);

  // A coded folder's trial is drawn from the coder's strokes: here the same.
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("coded")}).code, 0);
  const Result coded =
      run({"render", dir.file("coded"), "--trial", "1", "--sub-trial", "1", "-o", dir.file("c.svg"), "--width", "400"});
  ASSERT_EQ(coded.code, 0) << coded.err;
  std::string coded_svg = dir.read("c.svg");
  EXPECT_NE(coded_svg.find("<title>Trial 1.1</title>"), std::string::npos);
  coded_svg.replace(coded_svg.find("Trial 1.1"), 9, "Trial 1");
  EXPECT_EQ(coded_svg, svg);
}

TEST(Render, PausesLongerThanTheThresholdGetACircleWhereThePenCameDown) {
  TempDir dir;
  write_session(dir);
  struct Case {
    const char* ms;
    std::size_t circles;
  };
  for (const Case c : {Case{"100", 1}, Case{"300", 0}, Case{"0", 2}}) {
    const Result r = run({"render", dir.file("raw"), "--trial", "1", "-o", dir.file("p.svg"), "--pauses", c.ms});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string svg = dir.read("p.svg");
    EXPECT_EQ(count(svg, "<circle"), c.circles) << c.ms;
    if (c.circles == 1) {
      EXPECT_NE(svg.find("<circle cx=\"300\" cy=\"100\""), std::string::npos) << svg;
    }
  }
}

TEST(Render, ThePngMatchesTheStoredPicture) {
  TempDir dir;
  write_session(dir);
  const Result r = run({"render", dir.file("raw"), "--trial", "1", "-o", dir.file("t.png"), "--width", "400"});
  ASSERT_EQ(r.code, 0) << r.err;
  const QImage got(QString::fromStdString(dir.file("t.png")));
  const QImage want(GLYPHORA_TEST_DATA "/pictures/fixture_trial.png");
  ASSERT_FALSE(want.isNull());
  ASSERT_EQ(got.size(), want.size());
  // Anti-aliasing and font hinting may differ by a few pixels between
  // builds; a stroke out of place or in another colour changes hundreds.
  int differing = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const QColor a = got.pixelColor(x, y), b = want.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
        ++differing;
    }
#ifdef _WIN32
  const int labels = got.width() * got.height() / 200;  // the labels in the system's own font
#else
  const int labels = got.width() * got.height() / 400;
#endif
  EXPECT_LT(differing, labels) << differing << " pixels differ";
}

TEST(Render, BadInputFailsClearlyAndLeavesNoFile) {
  TempDir dir;
  write_session(dir);
  const std::string raw = dir.file("raw");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"render", raw, "--trial", "9", "-o", dir.file("out.svg")}, 1, "No trial 9 in " + raw + "\n"},
      {{"render", raw, "--trial", "1", "--sub-trial", "2", "-o", dir.file("out.svg")}, 1, ""},
      {{"render", GLYPHORA_SOURCE_DIR "/examples/raw_session", "--trial", "5", "-o", dir.file("out.svg")}, 1,
       "Trial 5 in " GLYPHORA_SOURCE_DIR "/examples/raw_session was recorded without a sample: there is nothing to "
       "draw\n"},
      {{"render", dir.file("nowhere"), "--trial", "1", "-o", dir.file("out.svg")}, 1, ""},
      {{"render", raw, "--trial", "1", "-o", dir.file("out.jpg")}, 2,
       "The output must be an .svg or a .png file, got \"" + dir.file("out.jpg") + "\"\n"},
      {{"render", raw, "--trial", "1", "-o", dir.file("missing/out.svg")}, 1, ""},
      {{"report", raw, dir.file("nowhere"), "-o", dir.file("out.html")}, 1, ""},
      {{"report", raw, "-o", dir.file("missing/out.html")}, 1, ""},
      {{"report", raw, "-o", dir.file("raw/trials.csv")}, 2,
       "Cannot write " + dir.file("raw/trials.csv") + ": it would replace " +
           glyphora::files::join(raw, "trials.csv") + ", a file of the session\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[3];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(r.err.empty());
  }
  // Nothing but the session and no temporary file beside where the output would go.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.str())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"raw"});
}

TEST(Report, OnePageWithSummaryFindingsLinkedToTheirTrialsPicturesAndASortableTable) {
  TempDir dir;
  // Trial 2 runs backwards in time at its third sample.
  write_session(dir, "0,0,0,0\n1,0,50,0.005\n2,0,50,0.004\n3,0,50,0.01\n4,0,0,0.015\n");
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("coded"), "--response", "target"}).code, 0);
  const Result r = run({"report", dir.file("raw"), dir.file("coded"), "-o", dir.file("report.html")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = dir.read("report.html");
  // Self-contained: nothing is fetched.
  for (const char* outside : {"src=", "<link", "url(", "href=\"http", "@import"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_EQ(count(html, "<script>"), 1u);
  // Per folder: a picture of each trial, six distributions and the interval chart.
  EXPECT_EQ(count(html, "<figure class=\"thumb\""), 4u);
  EXPECT_EQ(count(html, "<svg class=\"hist\""), 14u);
  EXPECT_EQ(count(html, "<table class=\"sortable\""), 2u);
  // Findings are grouped by check with their count, each group folded; a
  // finding names trial, sample and value and links to the trial's picture.
  EXPECT_NE(html.find("<details class=\"findings\"><summary>backward time: 1</summary>"), std::string::npos);
  const std::string finding = "<a href=\"#trial-1-2-1\">2</a></td><td class=\"n\">3</td><td>trial 2, sample 3";
  EXPECT_NE(html.find(finding), std::string::npos) << html;
  // The page's title names the folders, not their paths.
  EXPECT_NE(html.find("<title>Glyphora report: raw, coded</title>"), std::string::npos);
  EXPECT_NE(html.find("earlier than the sample before (0.005 s)"), std::string::npos);
  EXPECT_NE(html.find("<figure class=\"thumb\" id=\"trial-1-2-1\">"), std::string::npos);
  // The coded folder's table has the coder's response.
  EXPECT_NE(html.find("<th>Response</th>"), std::string::npos);
  EXPECT_NE(html.find("target <q>ab</q> &middot; response <q>ab</q> &middot; OK"), std::string::npos);
}

// The report as a browser shows it: Debian's chromium, headless, takes a
// screenshot of the example session's page (kept as report_screenshot.png in
// the test's working folder for a look).
TEST(ReportInBrowser, TheExampleSessionsPageRendersWithItsPictures) {
#ifdef _WIN32
  GTEST_SKIP() << "no browser to run on Windows here";
#endif
  const char* browser = std::getenv("GLYPHORA_BROWSER");
  const std::string chromium = browser ? browser : "chromium";
  ASSERT_EQ(std::system(("command -v " + chromium + " > /dev/null").c_str()), 0)
      << chromium << " is not installed (Debian's chromium package)";
  TempDir dir;
  const Result r = run({"report", GLYPHORA_SOURCE_DIR "/examples/raw_session", "-o", dir.file("report.html")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string shot = dir.file("shot.png");
  const std::string command = chromium + " --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
                              dir.file("profile") + " --window-size=1280,2400 --screenshot=" + shot + " file://" +
                              dir.file("report.html") + " > " + dir.file("browser.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("browser.log");
  std::filesystem::copy_file(shot, "report_screenshot.png", std::filesystem::copy_options::overwrite_existing);
  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << dir.read("browser.log");
  // Text, charts and pictures: many colours; the pictures' black ground
  // and their orange and cyan ink.
  std::set<QRgb> colors;
  long black = 0, orange = 0, cyan = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      colors.insert(c.rgb());
      black += c.red() < 8 && c.green() < 8 && c.blue() < 8;
      orange += c.red() > 220 && c.green() > 100 && c.green() < 160 && c.blue() < 40;
      cyan += c.red() < 60 && c.green() > 220 && c.blue() > 220;
    }
  EXPECT_GT(colors.size(), 50u);
  EXPECT_GT(black, 11 * 200 * 50) << "the 11 pictures' black ground";
  EXPECT_GT(orange, 2000);
  EXPECT_GT(cyan, 1000);
}

// A long session's rows and pictures go on pages of their own beside the
// report, two hundred a page: the report lists the pages, a finding links to
// the page of its trial, and each page links back.
TEST(Report, ALongSessionsTrialsGoOnPagesBesideTheReport) {
  TempDir dir;
  std::string index = index_header;
  for (int i = 1; i <= 450; ++i) {
    index += std::to_string(i) + ",1,a,OK,0,d,t,t" + std::to_string(i) + ".csv,\n";
    // Trial 333 runs backwards in time at its third sample.
    dir.write("raw/t" + std::to_string(i) + ".csv", std::string("x,y,pressure,time\n0,0,0,0\n1,0,50,0.005\n") +
                                                        (i == 333 ? "2,0,50,0.004\n" : "2,0,50,0.01\n") +
                                                        "3,0,0,0.015\n");
  }
  dir.write("raw/trials.csv", index);
  const Result r = run({"report", dir.file("raw"), "-o", dir.file("my report.html")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = dir.read("my report.html");
  EXPECT_EQ(count(html, "<figure class=\"thumb\""), 0u);
  for (const char* link : {"<a href=\"my%20report_pages/session-1-page-1.html\">Trials 1 to 200</a>",
                           "<a href=\"my%20report_pages/session-1-page-3.html\">Trials 401 to 450</a>",
                           "<a href=\"my%20report_pages/session-1-page-2.html#trial-1-333-1\">333</a>"})
    EXPECT_NE(html.find(link), std::string::npos) << link;
  std::size_t pictures = 0;
  for (const int k : {1, 2, 3}) {
    const std::string page = dir.read("my report_pages/session-1-page-" + std::to_string(k) + ".html");
    EXPECT_NE(page.find("<a href=\"../my%20report.html\">Back to the report</a>"), std::string::npos);
    EXPECT_EQ(count(page, "<figure class=\"thumb\""), k < 3 ? 200u : 50u);
    EXPECT_EQ(count(page, "<table class=\"sortable\""), 1u);
    pictures += count(page, "<figure class=\"thumb\"");
  }
  EXPECT_EQ(pictures, 450u);
  EXPECT_NE(dir.read("my report_pages/session-1-page-2.html").find("<figure class=\"thumb\" id=\"trial-1-333-1\">"),
            std::string::npos);
#ifndef _WIN32
  // Nothing goes beside an open stream: a report to a FIFO keeps its pictures.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] {
    std::ifstream in(dir.file("pipe"), std::ios::binary);
    piped.assign(std::istreambuf_iterator<char>(in), {});
  });
  const Result to_pipe = run({"report", dir.file("raw"), "-o", dir.file("pipe")});
  if (to_pipe.code != 0) std::ofstream(dir.file("pipe"));  // the reader is not left waiting
  reader.join();
  ASSERT_EQ(to_pipe.code, 0) << to_pipe.err;
  EXPECT_EQ(count(piped, "<figure class=\"thumb\""), 450u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("pipe_pages")));
#endif
}
