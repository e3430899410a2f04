/*
 * Drives a recorder window without a person at it and reads back what it wrote. make_window builds
 * the window and a RecorderUi that finds its controls by object name; the session helpers then
 * click buttons while a ScriptedPrompter answers the dialogs those clicks open. Pen samples go
 * from packet() through queue() to the tablet context and reach the window when tabletPoll runs,
 * as the window's own timer is stopped. Sounds end in a log shared by the test and the fake
 * player. Until make_window has run, ui and window are empty, so the helpers that use them must
 * come after it.
 */
#pragma once
// A recording window on the offscreen platform with the stand-in tablet, a
// scripted prompter, a sound player that only logs, and a fresh folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QAction>
#include <QDialog>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <numbers>
#include <tuple>
#include <vector>

#include "common/csv.hpp"
#include "tables/table_reader.hpp"
#include "recording/ui/recorder.hpp"
#include "tablet/wintab.hpp"
#include "common/files.hpp"
#include "support/line_ends.hpp"
#include "support/scripted_prompter.hpp"
#include "support/standin_hooks.hpp"
#include "support/temp_dir.hpp"

namespace glyphora::testing {

namespace wt = glyphora::tablet::wintab;

// What the fake player was asked to do, and how it should fail.
struct SoundLog {
  std::vector<std::string> calls;  // "load <path>", "play"
  // Chooses which exception load() throws. A test may set it after the window exists, because the
  // player reads the same shared log at each load.
  enum class Fail { none, argument, player } fail_load = Fail::none;
};

class FakeSoundPlayer : public glyphora::recording::ui::SoundPlayer {
 public:
  // Takes a share of the log, so its entries stay readable however long the player itself lives.
  explicit FakeSoundPlayer(std::shared_ptr<SoundLog> log) : log_(std::move(log)) {}
  void load(const QString& path) override {
    // Logged before any throw, so a load that fails still leaves its entry.
    log_->calls.push_back("load " + path.toStdString());
    if (log_->fail_load == SoundLog::Fail::argument) throw glyphora::recording::ui::SoundArgumentError("bad path");
    if (log_->fail_load == SoundLog::Fail::player) throw glyphora::recording::ui::SoundPlayerError("cannot decode");
  }
  void play() override { log_->calls.push_back("play"); }

 private:
  std::shared_ptr<SoundLog> log_;
};

using Sample = std::tuple<long long, long long, long long>;  // x, y, pressure

inline wt::PACKET packet(long long x, long long y, unsigned raw_pressure) {
  // One counter for the whole process, so serials and times keep rising across windows and tests.
  // The first packet gets serial 1 and time 10005, the second 2 and 10010; packets made in a
  // braced list are numbered from left to right.
  static wt::DWORD serial = 0;
  // Value-initialised, so the fields not set below are zero.
  wt::PACKET p{};
  p.pkSerialNumber = ++serial;
  p.pkTime = 10000 + 5 * serial;  // a device sampling every 5 ms
  p.pkX = static_cast<wt::LONG>(x);
  p.pkY = static_cast<wt::LONG>(y);
  p.pkNormalPressure = raw_pressure;
  return p;
}

// The window as a user reaches it: its controls found by their object names,
// and its session read through the window.
struct RecorderUi {
  explicit RecorderUi(glyphora::recording::ui::MainWindow& w) : window(&w) {}

  template <class W>
  W* find(const char* name) const {
    W* found = window->findChild<W*>(name);
    // EXPECT, since ASSERT cannot be used in a function that returns a value: a missing control is
    // reported by name and comes back as null.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  const glyphora::recording::Session& session() const { return window->session(); }
  QString windowTitle() const { return window->windowTitle(); }
  bool isVisible() const { return window->isVisible(); }
  bool close() const { return window->close(); }
  void repaint() const { window->repaint(); }
  void tabletPoll() const { window->tabletPoll(); }
  QGraphicsScene* scene() const { return tablet_paint_area->scene(); }
  // The path the pen display shows (empty when nothing is drawn).
  QPainterPath drawn_path() const {
    // items() lists the topmost item first, so with several path items the uppermost one's path is
    // returned.
    for (QGraphicsItem* item : scene()->items())
      if (auto* p = dynamic_cast<QGraphicsPathItem*>(item)) return p->path();
    return {};
  }
  // The view's rotation in degrees (0, 90, 180, 270).
  int rotation() const {
    QTransform t = tablet_paint_area->transform();
    // A mirrored view has a negative determinant. Flipping x once more undoes the mirror before
    // the angle is read; without it a plain mirror (m11 = -1, m12 = 0) would read as a turn of
    // 180.
    if (t.determinant() < 0) t = QTransform::fromScale(-1, 1) * t;  // mirrored: the turn is what is left
    // Only the ratio of the two terms counts, so an even zoom does not change the angle.
    const double degrees = std::atan2(t.m12(), t.m11()) * 180.0 / std::numbers::pi;
    // atan2 gives -180 to 180, so a turn of 270 arrives as -90: -90 + 360 = 270, while 0 + 360
    // wraps back to 0. Rounding comes first to absorb floating-point error.
    return (static_cast<int>(std::lround(degrees)) + 360) % 360;
  }

  // Must stay ahead of the controls: members are initialised in the order they are declared, and
  // each find() below reads this pointer.
  glyphora::recording::ui::MainWindow* window;
  QTimer* poll_timer = find<QTimer>("poll_timer");
  QPushButton* btn_start_ssn = find<QPushButton>("start_ssn_btn");
  QPushButton* btn_continue_ssn = find<QPushButton>("continue_ssn_btn");
  QPushButton* btn_end_ssn = find<QPushButton>("end_ssn_btn");
  QPushButton* btn_next = find<QPushButton>("next_btn");
  QPushButton* btn_prv = find<QPushButton>("prv_btn");
  QPushButton* btn_goto = find<QPushButton>("goto_btn");
  QComboBox* combox_targets = find<QComboBox>("combobox_targets");
  QPushButton* btn_reset = find<QPushButton>("reset_btn");
  QPushButton* btn_play = find<QPushButton>("play_btn");
  QPushButton* btn_quit = find<QPushButton>("quit_btn");
  QPushButton* btn_rotate = find<QPushButton>("rotate_btn");
  QPushButton* btn_mirror = find<QPushButton>("mirror_btn");
  QPushButton* btn_plus = find<QPushButton>("plus_btn");
  QPushButton* btn_minus = find<QPushButton>("minus_btn");
  QRadioButton* btn_radio_ok = find<QRadioButton>("radiobtn_ok");
  QRadioButton* btn_radio_err = find<QRadioButton>("radiobtn_err");
  QComboBox* combox_errors = find<QComboBox>("combobox_errortype");
  QAction* menu_add_error = find<QAction>("actionAddError");
  QAction* sounds_settings = find<QAction>("sounds_settings");
  QAction* menu_online_help = find<QAction>("actionOnline_help");
  QTextEdit* target_textedit = find<QTextEdit>("target_textedit");
  QTextEdit* target_id_textedit = find<QTextEdit>("targetnum_textedit_value");
  QGraphicsView* tablet_paint_area = find<QGraphicsView>("tablet_paint_graphicsview");
  QLabel* lbl_targetsfile = find<QLabel>("stats_targetsname_label");
  QLabel* lbl_total_targets = find<QLabel>("stats_total_label");
  QLabel* lbl_completed = find<QLabel>("stats_complete_label");
  QLabel* lbl_remaining = find<QLabel>("stats_remaining_label");
};

// Tests compare the copied files with this text byte for byte, so its line ends and final newline
// count too.
inline constexpr const char* three_targets = "target_id,target\n1,cat\n2,dog\n3,sun\n";

// Full pressure: 32767 raw gives 100.
inline constexpr unsigned FULL = 32767;

class RecorderTest : public ::testing::Test {
 protected:
  // The folder, log and window belong to one test, but the settings made here are process-wide and
  // so are set again for every test.
  void SetUp() override {
    glyphora::recording::ui::set_package_folder(GLYPHORA_PACKAGE_DIR);
    glyphora::tables::set_xls_reader_program(GLYPHORA_PACKAGE_DIR "/glyphora-read-xls");
    sound = std::make_shared<SoundLog>();
    // The maker captures the log itself and not the fixture, so the players it makes hold no
    // pointer to the test object.
    glyphora::recording::ui::set_sound_player_maker(
        [log = sound] { return std::make_unique<FakeSoundPlayer>(log); });
    results = dir.file("results");
    std::filesystem::create_directories(results);
  }
  void TearDown() override {
    // Goes before the window, because it holds plain pointers to the window's controls.
    ui.reset();
    window.reset();
    glyphora::recording::ui::set_sound_player_maker(nullptr);
  }

  // May be called several times in a test. Each call destroys the previous window, so a reference
  // or control pointer kept from an earlier call is no longer valid.
  RecorderUi& make_window(glyphora::recording::Clock clock = nullptr) {
    wt::load_library();
    ui.reset();
    // Emptied before the new window is made; assigning over the old one would leave both alive
    // while the constructor runs.
    window.reset();
    window = std::make_unique<glyphora::recording::ui::MainWindow>(std::move(clock));
    ui = std::make_unique<RecorderUi>(*window);
    ui->poll_timer->stop();  // tests poll by hand
    return *ui;
  }

  // Queues packets on the window's tablet context and polls once.
  void poll(const std::vector<wt::PACKET>& packets) {
    queue(packets);
    window->tabletPoll();
  }
  // Leaves the packets waiting without a poll, so a test can choose when the window sees them.
  void queue(const std::vector<wt::PACKET>& packets) {
    auto q = standin_hook<void (*)(wt::HCTX, const wt::PACKET*, int)>("glyphora_standin_queue");
    ASSERT_NE(q, nullptr);
    q(window->tablet_context(), packets.data(), static_cast<int>(packets.size()));
  }

  std::string write_targets(const std::string& content, const std::string& name = "targets.csv") {
    return dir.write(name, content);
  }

  // Answers the configuration dialog: optionally types error types, picks
  // the "any coded trial" choice, then presses OK.
  static std::function<int(QDialog&)> confirm_config(std::optional<QString> error_types = std::nullopt,
                                                      bool any_coded_completes = false) {
    // Captures by copy, because the answer runs when the dialog opens, after confirm_config has
    // returned.
    return [=](QDialog& d) {
      // nullopt leaves the field as the dialog filled it; an empty string clears it.
      if (error_types) d.findChild<QLineEdit*>("lineedit_error_types")->setText(*error_types);
      if (any_coded_completes) d.findChild<QRadioButton*>("radio_cyclic_off")->click();
      d.findChild<QPushButton*>("btn_cfg_ok")->click();
      return d.result();
    };
  }

  // Runs the start command through its dialogs.
  void start_session(const std::string& targets_file, std::function<int(QDialog&)> config = confirm_config()) {
    // The script is complete before the click, since click() runs the whole command, dialogs
    // included, before it returns. It has no step for a warning about the folder's contents, so
    // the results folder must be empty.
    ScriptedPrompter p;
    p.message("Starting a new session")
        .open_file("Choose Targets file", QString::fromStdString(targets_file))
        .directory("Select results directory", QString::fromStdString(results))
        .dialog<QDialog>(std::move(config));
    ui->btn_start_ssn->click();
  }

  // Runs the continue command on the results folder through its dialogs.
  void continue_session() {
    // No targets file is asked for here: the targets come from the copy in the results folder.
    ScriptedPrompter p;
    p.message("Continuing an existing session")
        .directory("Select results directory", QString::fromStdString(results))
        .dialog<QDialog>(confirm_config());
    ui->btn_continue_ssn->click();
  }

  // The trajectory rows (x, y, pressure) of a file of the results folder.
  std::vector<Sample> samples(const std::string& file_name) const {
    // Values are read as whole numbers: stoll stops at the first character that does not fit, so
    // "12.5" would come back as 12.
    std::vector<Sample> rows;
    auto reader = glyphora::csv::Reader::from_file(results + "/" + file_name, glyphora::csv::Decoding::strict);
    glyphora::csv::Row r;
    while (reader.next(r))
      rows.emplace_back(std::stoll(std::string(*r.get("x"))), std::stoll(std::string(*r.get("y"))),
                        std::stoll(std::string(*r.get("pressure"))));
    return rows;
  }

  // The index rows as texts, header first.
  std::vector<std::vector<std::string>> index_rows() const {
    std::vector<std::vector<std::string>> rows;
    auto reader = glyphora::csv::Reader::from_file(results + "/trials.csv", glyphora::csv::Decoding::strict);
    // With the header as the first entry, an index of one trial has size 2.
    rows.push_back(reader.fieldnames());
    glyphora::csv::Row r;
    while (reader.next(r)) {
      std::vector<std::string> row;
      // A cell the row lacks becomes an empty text, so each row is as long as the header.
      for (const auto& name : reader.fieldnames()) row.emplace_back(r.get(name).value_or(""));
      rows.push_back(row);
    }
    return rows;
  }

  std::string target_text() const { return ui->target_textedit->toPlainText().toStdString(); }
  std::string target_id() const { return ui->target_id_textedit->toPlainText().toStdString(); }

  // Declared ahead of the window, so it is destroyed after it.
  TempDir dir;
  std::string results;
  std::shared_ptr<SoundLog> sound;
  std::unique_ptr<glyphora::recording::ui::MainWindow> window;
  std::unique_ptr<RecorderUi> ui;
};

}  // namespace glyphora::testing
