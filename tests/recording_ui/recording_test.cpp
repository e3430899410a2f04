// What the recorder writes when a pen moves over the stand-in tablet as a
// real one: the window's own events in, the trajectory file and its
// kinematics out.

#include <QApplication>
#include <QMouseEvent>
#include <sstream>

#include "cli.hpp"
#include "common/csv.hpp"
#include "recording_ui/recorder_fixture.hpp"
#include "support/standin_hooks.hpp"

using namespace glyphora::testing;

namespace {

// The stand-in configured as a given tablet for one test.
struct StandInDevice {
  explicit StandInDevice(const char* settings) { EXPECT_EQ(configure(settings), nullptr) << settings; }
  ~StandInDevice() { configure(""); }
  static const char* configure(const char* settings) {
    return standin_hook<const char* (*)(const char*)>("glyphora_standin_configure_device")(settings);
  }
};

void send_mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
                unsigned long ms) {
  QMouseEvent e(type, pos, QPointF(w.mapToGlobal(QPoint(0, 0))) + pos, button, held, Qt::NoModifier);
  e.setTimestamp(ms);
  QApplication::sendEvent(&w, &e);
}

struct Row {
  double x, y, pressure, time;
};

std::vector<Row> rows_of(const std::string& path) {
  std::vector<Row> rows;
  auto reader = glyphora::csv::Reader::from_file(path, glyphora::csv::Decoding::strict);
  glyphora::csv::Row r;
  while (reader.next(r))
    rows.push_back({std::stod(std::string(*r.get("x"))), std::stod(std::string(*r.get("y"))),
                    std::stod(std::string(*r.get("pressure"))), std::stod(std::string(*r.get("time")))});
  return rows;
}

}  // namespace

// A straight line drawn at a steady speed, an event every 7 ms and the
// window polling every seventh: the file's times are the events' times,
// pressure reaches the top of the files' range, positions are the tablet's
// lines, and the kinematics give the drawn speed.
TEST_F(RecorderTest, ALineDrawnAtASteadySpeedIsRecordedAtThatSpeed) {
  StandInDevice tablet("width_mm=152,height_mm=95,lines_per_mm=100,pressure_levels=2048");
  auto& w = make_window();
  start_session(write_targets(three_targets));
  QWidget& area = *w.tablet_paint_area->viewport();
  // The stand-in lays the tablet under the pen display, as wide as it.
  const double lines_per_px = 15200.0 / w.tablet_paint_area->width();
  const double px_per_s = 150, step_ms = 7;
  const int steps = 150;  // 1.05 s
  const QPointF start(area.width() * 0.2, area.height() * 0.5);
  const unsigned long t0 = 900000;
  send_mouse(area, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, t0);
  for (int k = 1; k <= steps; ++k) {
    const QPointF at = start + QPointF(px_per_s * k * step_ms / 1000, 0);
    send_mouse(area, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, t0 + static_cast<unsigned long>(k * step_ms));
    if (k % 7 == 0) w.tabletPoll();
  }
  const QPointF end = start + QPointF(px_per_s * steps * step_ms / 1000, 0);
  send_mouse(area, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton,
             t0 + static_cast<unsigned long>((steps + 1) * step_ms));
  w.tabletPoll();
  w.btn_radio_ok->click();
  w.btn_next->click();

  const std::vector<Row> rows = rows_of(results + "/trajectory_trial_1_target_1.csv");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps + 3))  // the lift is written twice
      << glyphora::files::read_file(results + "/trajectory_trial_1_target_1.csv");
  double top = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    top = std::max(top, rows[i].pressure);
    if (rows[i - 1].pressure > 0 && rows[i].pressure > 0) {
      EXPECT_NEAR(rows[i].time - rows[i - 1].time, step_ms / 1000, 1e-9) << "sample " << i;
    }
  }
  EXPECT_EQ(top, 100);
  // In lines: the line's length on the tablet, to a line or two.
  double min_x = rows[0].x, max_x = rows[0].x;
  for (const Row& r : rows) min_x = std::min(min_x, r.x), max_x = std::max(max_x, r.x);
  EXPECT_NEAR(max_x - min_x, px_per_s * steps * step_ms / 1000 * lines_per_px, 2);

  std::ostringstream out, err;
  const std::string folder = results;
  const char* argv[] = {"glyphora", "kinematics", folder.c_str(), "--level", "trial"};
  ASSERT_EQ(glyphora::cli::run(5, argv, out, err), 0) << err.str();
  std::istringstream table(out.str());
  std::string header, values;
  std::getline(table, header);
  std::getline(table, values);
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string c; std::getline(s, c, ',');) out.push_back(c);
    return out;
  };
  const auto names = cells(header), row = cells(values);
  const auto speed = std::find(names.begin(), names.end(), "speed_mean_mm_per_s");
  ASSERT_NE(speed, names.end()) << header;
  ASSERT_EQ(row.size(), names.size()) << values;
  const double drawn_mm_per_s = px_per_s * lines_per_px / 100;
  EXPECT_NEAR(std::stod(row[static_cast<std::size_t>(speed - names.begin())]), drawn_mm_per_s, 0.05 * drawn_mm_per_s)
      << out.str();
  // The rate the recording shows is the events' own, and nothing is bunched.
  std::ostringstream quality, quality_err;
  const char* check[] = {"glyphora", "validate-raw", folder.c_str(), "--quality"};
  ASSERT_EQ(glyphora::cli::run(4, check, quality, quality_err), 0) << quality_err.str();
  EXPECT_NE(quality.str().find("Sampling: 142.9 samples per second"), std::string::npos) << quality.str();
  EXPECT_EQ(quality.str().find("bunched"), std::string::npos) << quality.str();
}
