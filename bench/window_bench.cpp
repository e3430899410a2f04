// Opening and drawing the coding window for long trials (offscreen), and the
// nearest-stroke search behind every click.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <cmath>
#include <map>

#include "coding/segmentation.hpp"
#include "coding/coding_session.hpp"
#include "coding/ui/drawing.hpp"
#include "coding/ui/settings.hpp"
#include "coding/ui/trial_window.hpp"

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using namespace glyphora::coding::ui;

namespace {

// A trial of n points: strokes of 100 points written left to right.
const glyphora::rawsession::RawTrial& trial_of(int n) {
  static std::map<int, glyphora::rawsession::RawTrial> made;
  auto it = made.find(n);
  if (it == made.end()) {
    std::vector<glyphora::trajectory::TrajectoryPoint> pts;
    for (int i = 0; i < n; ++i) {
      const int stroke = i / 100;
      const double a = (i % 100) / 100.0 * 6.28;
      pts.push_back({stroke * 30 + 20 * std::cos(a), 100 + 40 * std::sin(a), i % 100 < 90 ? 50.0 : 0.0, i * 0.005});
    }
    it = made.emplace(n, glyphora::rawsession::RawTrial(1, "1", "word", std::move(pts))).first;
  }
  return it->second;
}

void BM_OpenAndDrawWindow(benchmark::State& state) {
  const auto& trial = trial_of(static_cast<int>(state.range(0)));
  const auto chars = create_default_characters(trial.samples, 0.33);
  const std::vector<Sample> ink = chars.ink_points();
  for (auto _ : state) {
    const ScreenFit fit = get_expand_ratio(ink, QSize(1600, 1000), 25, 25);
    TrialEncodingWindow window(trial, chars, 1, fit.area);
    plot_dots_for_markup(chars, window.graphics_view(), fit.area, fit.ratio, fit.offset, 25, window.drawing());
    window.show();
    QApplication::processEvents();  // lays out and paints once
    window.close();
  }
  state.counters["points"] = static_cast<double>(trial.n_traj_points());
}

// Baseline: one scene item per point without the window or the model.
void BM_OpenAndDrawWindow_BareItemsBaseline(benchmark::State& state) {
  const auto& trial = trial_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    for (const auto& p : trial.samples) scene.addEllipse(p.x, p.y, 6, 6);
    benchmark::DoNotOptimize(scene.items().size());
  }
}

void BM_NearestStrokeSearch(benchmark::State& state) {
  const auto& trial = trial_of(static_cast<int>(state.range(0)));
  const auto chars = create_default_characters(trial.samples, 0.33);
  const std::vector<Sample> ink = chars.ink_points();
  std::vector<std::size_t> strokes;
  for (std::size_t s = 0; s < chars.strokes.size(); ++s)
    if (chars.strokes[s].on_paper) strokes.push_back(s);
  const ScreenFit fit = get_expand_ratio(ink, QSize(1600, 1000), 25, 25);
  TrialEncodingWindow window(trial, chars, 1, fit.area);
  plot_dots_for_markup(chars, window.graphics_view(), fit.area, fit.ratio, fit.offset, 25, window.drawing());
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_stroke_closest_to(strokes, QPointF(x, 300), window.drawing()));
    x = x > 1500 ? 0 : x + 37;
  }
  state.counters["points"] = static_cast<double>(ink.size());
}

// One replay frame as the timer makes it, a 60th of a second of the
// recording at x1, painted: the frames a second a coder sees (goal: 30 or
// more on 10,000 points). Each lap runs through the whole trial once.
void BM_ReplayFrame(benchmark::State& state) {
  const auto& trial = trial_of(static_cast<int>(state.range(0)));
  const auto chars = create_default_characters(trial.samples, 0.33);
  const std::vector<Sample> ink = chars.ink_points();
  const ScreenFit fit = get_expand_ratio(ink, QSize(1600, 1000), 25, 25);
  TrialEncodingWindow window(trial, chars, 1, fit.area);
  plot_dots_for_markup(chars, window.graphics_view(), fit.area, fit.ratio, fit.offset, 25, window.drawing());
  window.show();
  QApplication::processEvents();
  ReplayPanel& replay = *window.replay();
  window.handle_command(Command::replay);
  replay.toggle_pause();  // frames come from this loop, not the timer
  replay.toggle_pause();
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (!replay.timeline().playing()) {
      replay.seek(0);
      replay.toggle_pause();
    }
    replay.advance(1.0 / 60);
    window.graphics_view().viewport()->repaint();
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(trial.n_traj_points());
}

// One edit of the part on screen as the coder makes it in the session's
// window (keys and a click on the drawing), answered when the window has
// redrawn the part in place and painted it (the drawing with its lines and
// the speed strip); then the edit is undone (Ctrl+Z),
// also redrawn and painted. Each lap is two answers: the figure to read is
// the time per lap halved (goal: within one frame, 16 ms, on 10,000 points).
void BM_EditInPlace(benchmark::State& state, const char* command_key) {
  auto trial = trial_of(static_cast<int>(state.range(0)));
  TrialCoding coding(trial, app_config());
  TrialEncodingWindow window;
  window.on_result = [&](WindowResult, const WindowPayload&) { window.show_coding(coding); };
  window.show_coding(coding);
  window.show();
  QApplication::processEvents();
  auto key = [&](const QString& text, int k = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(&window, &press);
  };
  auto paint = [&] {
    window.graphics_view().viewport()->repaint();
    window.speed_strip()->repaint();
  };
  // A dot of the third character's first ink stroke: the edits are mid-word.
  const Segmentation& part = coding.part();
  const std::size_t stroke = part.ink_strokes(2).front();
  const std::size_t sample = part.strokes[stroke].begin + 1;
  for (auto _ : state) {
    key(command_key);
    const DrawnDot* dot = window.drawing().dot(sample);
    window.on_graph_clicked(QPointF(dot->screen_x, dot->screen_y));
    key("\r", Qt::Key_Return);
    paint();
    key("", Qt::Key_Z, Qt::ControlModifier);
    paint();
  }
  if (!coding.can_redo()) state.SkipWithError("the edit was not made");
  state.counters["points"] = static_cast<double>(trial.n_traj_points());
}

}  // namespace

BENCHMARK_CAPTURE(BM_EditInPlace, merge, "m")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditInPlace, delete_stroke, "d")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditInPlace, split_trial, "t")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditInPlace, move_boundary, "b")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayFrame)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndDrawWindow)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndDrawWindow_BareItemsBaseline)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestStrokeSearch)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
