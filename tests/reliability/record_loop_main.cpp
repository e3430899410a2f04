// A recording session driven without a person, for the kill test: it starts
// (or continues) a session in RESULTS with TARGETS through the real window
// and its dialogs, then records trials through the stand-in tablet, each of
// 20 samples with the pen down and a lift (22 rows), coding them alternately
// OK and as an error, until TRIALS trials are recorded (0: for ever), and
// quits through "exit".
//
//   glyphora-record-loop TARGETS RESULTS TRIALS


#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "recording/ui/recorder.hpp"
#include "tablet/wintab.hpp"
#include "support/set_up_prompter.hpp"
#include "support/standin_hooks.hpp"
#include "ui/prompts.hpp"

namespace wt = glyphora::tablet::wintab;

namespace {

void queue(wt::HCTX context, const std::vector<wt::PACKET>& packets) {
  static auto q = glyphora::testing::standin_hook<void (*)(wt::HCTX, const wt::PACKET*, int)>("glyphora_standin_queue");
  q(context, packets.data(), static_cast<int>(packets.size()));
}

wt::PACKET packet(long long x, long long y, unsigned pressure) {
  static wt::DWORD time = 1000;
  wt::PACKET p{};
  p.pkTime = time += 5;
  p.pkX = static_cast<wt::LONG>(x);
  p.pkY = static_cast<wt::LONG>(y);
  p.pkNormalPressure = pressure;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: glyphora-record-loop TARGETS RESULTS TRIALS\n";
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString targets = argv[1], results = argv[2];
  const long trials = std::atol(argv[3]);
  glyphora::recording::ui::set_package_folder(GLYPHORA_PACKAGE_DIR);
  glyphora::testing::SetUpPrompter prompter(targets, results, true);
  glyphora::ui::set_prompter(&prompter);
  wt::load_library();

  glyphora::recording::ui::MainWindow window;
  auto control = [&](const char* name) { return window.findChild<QAbstractButton*>(name); };
  window.findChild<QTimer*>("poll_timer")->stop();
  control(QFileInfo::exists(results + "/trials.csv") ? "continue_ssn_btn" : "start_ssn_btn")->click();
  if (!window.session().started()) return 3;

  for (long t = 0; trials == 0 || t < trials; ++t) {
    // Every target done (a continued session says so and shows none): the
    // experimenter goes back to the first with "goto".
    if (!window.session().current_target()) control("goto_btn")->click();
    // Positions differ from trial to trial: a repeated position is dropped.
    const long long base = 10 + (window.session().next_trial_id() % 50) * 30;
    for (int batch = 0; batch < 4; ++batch) {
      std::vector<wt::PACKET> packets;
      for (int i = 0; i < 5; ++i) packets.push_back(packet(base + batch * 5 + i, 500 + batch * 5 + i, 32767));
      queue(window.tablet_context(), packets);
      window.tabletPoll();
      QApplication::processEvents();
    }
    queue(window.tablet_context(), {packet(base + 19, 520, 0)});  // the lift: two rows
    window.tabletPoll();
    control(t % 2 == 0 ? "radiobtn_ok" : "radiobtn_err")->click();
    control("next_btn")->click();
    QApplication::processEvents();
  }
  control("quit_btn")->click();
  return 0;
}
