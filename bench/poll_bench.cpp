// The recorder's poll data path: one batch of 100 packets from the tablet
// layer (stand-in library), each sample appended to the trajectory file and
// flushed to disk. Baseline: the same 100 lines appended without flushing.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "recorder/dataio.hpp"
#include "recorder/ui/wintab.hpp"

namespace wt = glyphora::recorder::wintab;

namespace {

void queue_packets(int n) {
  static auto queue = reinterpret_cast<void (*)(wt::HCTX, const wt::PACKET*, int)>(
      dlsym(dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD), "glyphora_standin_queue"));
  std::vector<wt::PACKET> packets(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) packets[static_cast<std::size_t>(i)] = {0, static_cast<wt::DWORD>(i + 1), 1, 1, 500 + i, 700, 16000};
  queue(wt::hctx, packets.data(), n);
}

void BM_RecorderPollOf100Packets(benchmark::State& state) {
  wt::load_library();
  if (!wt::hctx) wt::hctx = wt::OpenTabletContexts(nullptr);
  const std::string dir = (std::filesystem::temp_directory_path() / "glyphora-bench-poll").string();
  std::filesystem::create_directories(dir);
  glyphora::recorder::Trajectory traj("trajectory_trial_1_target_1.csv", dir);
  std::filesystem::remove(traj.full_path());
  traj.open_traj_file("header");
  for (auto _ : state) {
    state.PauseTiming();
    queue_packets(100);
    state.ResumeTiming();
    const auto batch = wt::GetPackets();
    for (const auto& p : *batch) {
      if (p.pkSerialNumber == 0) break;
      traj.add_row(p.pkX, p.pkY, static_cast<long long>(p.pkNormalPressure / 327.67));
    }
  }
  state.counters["samples/s"] = benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RecorderPollOf100Packets_UnflushedBaseline(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "glyphora-bench-poll-base.csv").string();
  for (auto _ : state) {
    std::ofstream out(path, std::ios::app);
    for (int i = 0; i < 100; ++i) out << 500 + i << ",700,48,1.2345\n";
  }
}

}  // namespace

BENCHMARK(BM_RecorderPollOf100Packets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderPollOf100Packets_UnflushedBaseline)->Unit(benchmark::kMillisecond);
