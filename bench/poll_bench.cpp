// The recorder's poll: one batch of 100 packets from the tablet layer
// (stand-in library), each sample appended to the trajectory file and flushed
// to disk; once as the bare data path, once through the recording window
// with its drawing and a repaint (offscreen), in a trial that already holds
// 0, 1,000 or 5,000 samples. Baseline: the same 100 lines appended without
// flushing.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "common/diagnostics.hpp"
#include "recording/results_folder.hpp"
#include "recording/ui/recorder.hpp"
#include "tablet/wintab.hpp"
#include "support/set_up_prompter.hpp"
#include "ui/prompts.hpp"

namespace wt = glyphora::tablet::wintab;

namespace {

void queue_packets(wt::HCTX context, int n) {
  static auto queue = reinterpret_cast<void (*)(wt::HCTX, const wt::PACKET*, int)>(
      dlsym(dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD), "glyphora_standin_queue"));
  std::vector<wt::PACKET> packets(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) packets[static_cast<std::size_t>(i)] = {static_cast<wt::DWORD>(i), 0, static_cast<wt::DWORD>(i + 1), 1, 1, 500 + i, 700, 16000, {}};
  queue(context, packets.data(), n);
}

void BM_RecorderPollOf100Packets(benchmark::State& state) {
  wt::load_library();
  // The benchmark library may call this function several times while it settles on a lap count;
  // being static, the context is opened only once.
  static const wt::HCTX context = wt::OpenTabletContexts(nullptr);
  const std::string dir = (std::filesystem::temp_directory_path() / "glyphora-bench-poll").string();
  std::filesystem::create_directories(dir);
  glyphora::recording::Trajectory traj("trajectory_trial_1_target_1.csv", dir);
  // Removes the rows of an earlier call before the file is opened, so that each call starts with a
  // new file.
  std::filesystem::remove(traj.full_path());
  traj.open_traj_file("header");
  for (auto _ : state) {
    state.PauseTiming();
    queue_packets(context, 100);
    state.ResumeTiming();
    for (const auto& p : wt::GetPackets(context)) {
      glyphora::recording::PenSample s;
      // The pressure becomes a whole percentage by integer division: 16000 * 100 / 32767 gives 48,
      // the value in the baseline's lines.
      s.x = p.pkX, s.y = p.pkY, s.pressure = p.pkNormalPressure * 100 / 32767, s.device_ms = p.pkTime;
      traj.add_row(s);
    }
  }
  state.counters["samples/s"] = benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate);
}

// `first` carries the numbering on from the batch before, so positions keep changing between
// batches. At k = 114 the third-last coordinate term (k * 7) % 800 is 798, and at k = 115 it wraps
// to 5, which makes the zigzag. Every 50th packet (k = 49, 99, ...) has zero pressure, so 100
// packets in a row contain two pen lifts.
void queue_pen_packets(wt::HCTX context, int first, int n) {
  static auto queue = reinterpret_cast<void (*)(wt::HCTX, const wt::PACKET*, int)>(
      dlsym(dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD), "glyphora_standin_queue"));
  std::vector<wt::PACKET> packets(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int k = first + i;  // a new position every time: a handwriting-like zigzag
    packets[static_cast<std::size_t>(i)] = {static_cast<wt::DWORD>(k * 5), 0, static_cast<wt::DWORD>(k + 1), 1, 1,
                                           100 + (k % 1700), 100 + (k * 7) % 800, k % 50 == 49 ? 0u : 16000u, {}};
  }
  queue(context, packets.data(), n);
}

void BM_RecorderWindowPollOf100Packets(benchmark::State& state) {
  const int before = static_cast<int>(state.range(0));
  std::ofstream nowhere;  // the poll's console lines are not what is measured
  // With the bad bit set, whatever is written to this unopened stream is dropped at once.
  nowhere.setstate(std::ios::badbit);
  glyphora::diag::Redirect quiet(nowhere);
  wt::load_library();
  glyphora::recording::ui::set_package_folder(GLYPHORA_PACKAGE_DIR);
  const std::string dir = (std::filesystem::temp_directory_path() / "glyphora-bench-window-poll").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Each refill in the loop below moves on to a new trial, so the list has to be long enough for
  // many laps.
  std::string targets = "target_id,target\n";
  for (int i = 1; i <= 5000; ++i) targets += std::to_string(i) + ",word\n";
  std::ofstream(dir + "/../glyphora-bench-targets.csv") << targets;
  glyphora::testing::SetUpPrompter prompter(QString::fromStdString(dir + "/../glyphora-bench-targets.csv"), QString::fromStdString(dir));
  // Installed before the window is made and the session started, and taken out again at the end
  // because the prompter is a local object.
  glyphora::ui::set_prompter(&prompter);
  glyphora::recording::ui::MainWindow window;
  const wt::HCTX context = window.tablet_context();
  auto control = [&](const char* name) { return window.findChild<QAbstractButton*>(name); };
  // With the timer stopped, packets are taken only by the explicit polls below, not at moments the
  // loop does not control.
  window.findChild<QTimer*>("poll_timer")->stop();
  control("start_ssn_btn")->click();
  int next = 0;
  for (auto _ : state) {
    // A lap adds 100 samples, so the condition below holds again on the next lap and each lap gets
    // a fresh trial: with `before` = 1000, `next` goes from 1000 to 1100, which is the limit.
    state.PauseTiming();
    // A trial that already holds `before` samples, drawn.
    if (next == 0 || next >= before + 100) {
      if (window.session().trial_started()) {
        control("radiobtn_ok")->click();
        control("next_btn")->click();
      }
      queue_pen_packets(context, 0, 1);
      window.tabletPoll();
      // One packet is already in, so counting starts at 1. For `before` = 1000 this makes nine
      // batches of 100 and a last one of 99.
      for (int done = 1; done < before; done += 100) {
        queue_pen_packets(context, done, std::min(100, before - done));
        window.tabletPoll();
      }
      // The single first packet is there even when `before` is 0, so that case is measured with
      // one sample in the trial.
      next = std::max(before, 1);
      // Paints the earlier samples while the clock is stopped, so the timed repaint does not pay
      // for their first drawing.
      window.repaint();
    }
    queue_pen_packets(context, next, 100);
    next += 100;
    state.ResumeTiming();
    window.tabletPoll();
    window.repaint();
  }
  state.counters["samples/s"] = benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate);
  glyphora::ui::set_prompter(nullptr);
}

void BM_RecorderPollOf100Packets_UnflushedBaseline(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "glyphora-bench-poll-base.csv").string();
  for (auto _ : state) {
    // The stream is opened and closed within each lap, so both are timed; closing writes out what
    // is still buffered.
    std::ofstream out(path, std::ios::app);
    for (int i = 0; i < 100; ++i) out << 500 + i << ",700,48,1.2345\n";
  }
}

}  // namespace

BENCHMARK(BM_RecorderPollOf100Packets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderPollOf100Packets_UnflushedBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderWindowPollOf100Packets)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
