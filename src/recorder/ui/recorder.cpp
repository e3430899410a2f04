// The recording window: construction, the tablet poll, painting, the view
// commands, the life of a trial, saving, statistics and quitting.

#include "recorder/ui/recorder.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QUiLoader>
#include <chrono>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "recorder/ui/wintab.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recorder {

namespace {

// Holds the folder in a function-local static, returned by reference so that set_package_folder
// can assign to it.
QString& package_folder_override() {
  static QString folder;
  return folder;
}

// Seconds since the epoch with their fraction. It follows the system clock, so a clock change
// between two readings shows up in their difference.
double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Builds the form's widgets into an existing window instead of a new one, so
// the window itself is the form's main window.
class FormLoader : public QUiLoader {
 public:
  explicit FormLoader(QMainWindow* window) : window_(window) {}
  QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
    // Only the first main window asked for without a parent is replaced by the existing one. Other
    // widgets are built by QUiLoader as usual.
    if (!parent && class_name == "QMainWindow" && !used_) {
      used_ = true;
      window_->setObjectName(name);
      return window_;
    }
    return QUiLoader::createWidget(class_name, parent, name);
  }

 private:
  QMainWindow* window_;
  bool used_ = false;
};

// Looks a widget up by type and object name at any depth. A wrong name or a wrong class in the
// form throws, so the result is never null.
template <class W>
W* widget(QObject* root, const char* name) {
  auto* w = root->findChild<W*>(name);
  if (!w) throw Error(format("The form recorder_ui.ui has no {} named \"{}\"", W::staticMetaObject.className(), name));
  return w;
}

}  // namespace

double now_seconds() { return wall_clock_seconds(); }

QString package_folder() {
  // An empty override means none is set, so passing an empty folder to set_package_folder brings
  // back the executable's folder.
  if (!package_folder_override().isEmpty()) return package_folder_override();
  return QCoreApplication::applicationDirPath();
}

void set_package_folder(const QString& folder) { package_folder_override() = folder; }

RecorderSettings recorder_settings() {
  QSettings settings("Glyphora", "GlyphoraRecorder");
  RecorderSettings s;
  // The default is used only when the key is absent.
  s.online_help_url = settings.value("online_help_url", "https://glyphora.org/recorder/").toString();
  return s;
}

MainWindow::MainWindow() {
  title = "Glyphora Recorder";
  // winId() makes Qt create the native window now, as the tablet contexts need its handle before
  // show().
  wintab::hctx = wintab::OpenTabletContexts(reinterpret_cast<wintab::HWND>(winId()));
  // Remembered so that the destructor closes the shared context only while it is still this
  // window's own.
  context_ = wintab::hctx;

  poll_timer = new QTimer(this);
  connect(poll_timer, &QTimer::timeout, this, &MainWindow::tabletPoll);
  // Ticks are delivered by the event loop, so tabletPoll does not run before the constructor has
  // set up the widgets and the scene it uses.
  poll_timer->start(TABLET_POLL_TIME);

  // Must come before any use of the widget pointers, such as tablet_paint_area below and
  // connect_commands.
  load_form();
  cfg_window = new QDialog(this);
  scene = new QGraphicsScene(this);
  tablet_paint_area->setScene(scene);
  // Where no tablet exists the mouse writes, over the pen display only.
  setProperty("glyphora_mouse_pen_area", QVariant::fromValue<QObject*>(tablet_paint_area));

  // The notifier captures this window, so the destructor has to remove it.
  set_error_notifier([this](const std::string& t, const std::string& text) {
    glyphora::ui::prompter().critical(this, QString::fromStdString(t), QString::fromStdString(text));
  });

  setWindowTitle(title);
  QRect desktop;
  // Joins the screens into one rectangle: two of 1920 x 1080 side by side give 3840 x 1080.
  for (QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->geometry());
  resize(desktop.width(), desktop.height());
  move(0, 0);
  connect_commands();
  target_textedit->setStyleSheet("QTextEdit {color:red}");
  target_id_textedit->setStyleSheet("QTextEdit {color:black}");
  show();
}

MainWindow::~MainWindow() {
  set_error_notifier(nullptr);
  // After a confirmed quit the context is already closed, and quitting_ prevents a second close.
  if (!quitting_ && context_ && wintab::hctx == context_) {
    wintab::CloseTabletContext(wintab::hctx);
    wintab::hctx = nullptr;
  }
}

void MainWindow::load_form() {
  const QString form_path = package_folder() + "/recorder_ui.ui";
  QFile form(form_path);
  if (!form.open(QFile::ReadOnly)) throw Error("Cannot open the window's form " + form_path.toStdString());
  FormLoader loader(this);
  // Loaded without a parent, so that FormLoader hands back this window as the form's root and the
  // form's widgets become its children.
  if (!loader.load(&form, nullptr))
    throw Error("Cannot load the window's form " + form_path.toStdString() + ": " + loader.errorString().toStdString());

  // Each lookup throws when it fails, so once load_form returns all these pointers are set.
  btn_start_ssn = widget<QPushButton>(this, "start_ssn_btn");
  btn_continue_ssn = widget<QPushButton>(this, "continue_ssn_btn");
  btn_end_ssn = widget<QPushButton>(this, "end_ssn_btn");
  btn_next = widget<QPushButton>(this, "next_btn");
  btn_prv = widget<QPushButton>(this, "prv_btn");
  btn_goto = widget<QPushButton>(this, "goto_btn");
  combox_targets = widget<QComboBox>(this, "combobox_targets");
  btn_reset = widget<QPushButton>(this, "reset_btn");
  btn_play = widget<QPushButton>(this, "play_btn");
  btn_quit = widget<QPushButton>(this, "quit_btn");
  btn_rotate = widget<QPushButton>(this, "rotate_btn");
  btn_mirror = widget<QPushButton>(this, "mirror_btn");
  btn_plus = widget<QPushButton>(this, "plus_btn");
  btn_minus = widget<QPushButton>(this, "minus_btn");
  btn_radio_ok = widget<QRadioButton>(this, "radiobtn_ok");
  btn_radio_err = widget<QRadioButton>(this, "radiobtn_err");
  combox_errors = widget<QComboBox>(this, "combobox_errortype");
  menu_add_error = widget<QAction>(this, "actionAddError");
  sounds_settings = widget<QAction>(this, "sounds_settings");
  menu_online_help = widget<QAction>(this, "actionOnline_help");
  target_textedit = widget<QTextEdit>(this, "target_textedit");
  target_id_textedit = widget<QTextEdit>(this, "targetnum_textedit_value");
  tablet_paint_area = widget<QGraphicsView>(this, "tablet_paint_graphicsview");
  lbl_targetsfile = widget<QLabel>(this, "stats_targetsname_label");
  lbl_total_targets = widget<QLabel>(this, "stats_total_label");
  lbl_completed = widget<QLabel>(this, "stats_complete_label");
  lbl_remaining = widget<QLabel>(this, "stats_remaining_label");
}

void MainWindow::connect_commands() {
  connect(btn_start_ssn, &QPushButton::clicked, this, &MainWindow::f_btn_start_ssn);
  connect(btn_continue_ssn, &QPushButton::clicked, this, &MainWindow::f_btn_continue_ssn);
  connect(btn_end_ssn, &QPushButton::clicked, this, &MainWindow::f_btn_end_ssn);
  connect(btn_next, &QPushButton::clicked, this, &MainWindow::f_btn_next);
  connect(btn_play, &QPushButton::clicked, this, &MainWindow::f_btn_play);
  connect(btn_prv, &QPushButton::clicked, this, &MainWindow::f_btn_prv);
  connect(btn_reset, &QPushButton::clicked, this, &MainWindow::f_btn_reset);
  connect(btn_goto, &QPushButton::clicked, this, &MainWindow::f_btn_goto);
  connect(btn_quit, &QPushButton::clicked, this, &MainWindow::f_btn_quit);
  // clicked is sent for the user's clicks but not for setChecked, so clearing the buttons in
  // toggle_rb does not run f_btn_rb.
  connect(btn_radio_ok, &QRadioButton::clicked, this, &MainWindow::f_btn_rb);
  connect(btn_radio_err, &QRadioButton::clicked, this, &MainWindow::f_btn_rb);
  connect(btn_rotate, &QPushButton::clicked, this, &MainWindow::f_btn_rotate);
  connect(btn_mirror, &QPushButton::clicked, this, &MainWindow::f_btn_mirror);
  connect(btn_plus, &QPushButton::clicked, this, &MainWindow::f_btn_plus);
  connect(btn_minus, &QPushButton::clicked, this, &MainWindow::f_btn_minus);
  connect(menu_add_error, &QAction::triggered, this, &MainWindow::f_menu_add_error);
  connect(sounds_settings, &QAction::triggered, this, &MainWindow::pop_config_menu);
  connect(menu_online_help, &QAction::triggered, this, &MainWindow::f_menu_online_help);
}

// The pointer leads into the targets vector and is valid only until that vector is replaced or
// grows. An index of -1 gives null.
Target* MainWindow::current_target() {
  if (curr_target_index < 0 || curr_target_index >= static_cast<int>(targets.size())) return nullptr;
  return &targets[static_cast<std::size_t>(curr_target_index)];
}

QString MainWindow::results_file(const char* name) const {
  // Without a results folder the bare name is returned, which is relative to the working
  // directory.
  return results_folder_path ? *results_folder_path + "/" + name : QString(name);
}

// --- the tablet poll ---------------------------------------------------------------

void MainWindow::tabletPoll() {
  const auto packets = wintab::GetPackets();
  if (!packets) return;
  auto& out = diag::out();
  out << "packet count: " << packets->size() << '\n';
  try {
    for (const wintab::PACKET& p : *packets) {
      const long long x = p.pkX, y = p.pkY;
      if (x == 0 && y == 0) break;  // unfilled slots, or a sample at the origin: the batch ends
      // A pen at rest adds no rows and no points.
      if (x == pen_x && y == pen_y) continue;
      pen_x = x;
      pen_y = y;
      // Scales the raw pressure down and cuts off the fraction: 16384 becomes 50, and anything
      // below 328 becomes 0, which the code below treats as a pen off the surface.
      const auto new_pressure = static_cast<long long>(static_cast<double>(p.pkNormalPressure) / 327.67);
      out << x << ' ' << y << ' ' << new_pressure << '\n';

      // The pen starts a trial unless the play command does it: with a sound
      // folder and a sound for the current target.
      const bool play_starts_trials = sounds_folder_path.has_value() && allow_sound_play;
      if (!btn_radio_ok->isChecked() && !btn_radio_err->isChecked() && session_started && !trial_started &&
          !play_starts_trials && current_target()) {
        out << "self start in poll" << '\n';
        // The sample that starts the trial goes on through the steps below, so it is also the
        // trial's first row. start_trial empties the path first, which removes what was drawn
        // before.
        start_trial();
      }

      // Only the display mirrors x: 0 is drawn at X_AXIS_OUTPUT_RANGE_MAX and the maximum at 0.
      // The trajectory file gets the tablet's own x.
      const QPointF display(static_cast<double>(wintab::X_AXIS_OUTPUT_RANGE_MAX - x), static_cast<double>(y));
      // Comparing the former pressure with the new one tells the cases apart: from 0 to positive
      // starts a separate stroke, positive to positive extends it, and positive to 0 ends it. A
      // pen that stays at 0 draws nothing.
      if (pen_pressure == 0 && new_pressure > 0) {
        path.moveTo(display);
      } else if (pen_pressure > 0 && new_pressure == 0) {
        if (trial_started) current_active_trajectory->add_row(x, y, 0);
      } else if (new_pressure > 0) {
        path.lineTo(display);
      }
      update();
      // Updated only after the comparison above, which needs the former value.
      pen_pressure = new_pressure;
      // Movements without pressure are recorded as well, so the file also holds the pen's way
      // between strokes.
      if (trial_started) current_active_trajectory->add_row(x, y, pen_pressure);
    }
  } catch (const Error& e) {
    // The box has been shown; the next poll tries again with the next samples.
    out << e.what() << '\n';
  }
  // The window is not repainted while it is hidden or covered; the display
  // follows the pen all the same.
  show_path();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  show_path();
}

void MainWindow::show_path() {
  // One item shows the whole path; piling a copy per repaint would make every
  // repaint of a long trial slower than the last.
  if (!path_item_) {
    // Reached at the first display and after each clean_display, which drops the former item.
    path_item_ = scene->addPath(path, QPen(), QBrush());
  } else if (path_item_->path() != path) {
    path_item_->setPath(path);
  }
}

// --- view commands ------------------------------------------------------------------

void MainWindow::f_btn_mirror() { tablet_paint_area->scale(-1, 1); }

void MainWindow::f_btn_rotate() {
  tablet_paint_area->rotate(90);
  // Follows the view's angle through 0, 90, 180 and 270, for close_current_trial to use. Mirroring
  // and zooming leave it alone, so they affect the screen only.
  rotation_angle = (rotation_angle + 90) % 360;
}

// Multiplies the current scale, so two clicks give 1.25 * 1.25 = 1.5625.
void MainWindow::f_btn_plus() { tablet_paint_area->scale(1.25, 1.25); }

void MainWindow::f_btn_minus() { tablet_paint_area->scale(0.75, 0.75); }

// --- the life of a trial ------------------------------------------------------------

void MainWindow::start_trial() {
  diag::out() << "Glyphora: Starting new trial" << '\n' << '\n';
  trial_started = true;
  // Taken before the file is opened, so the time the file work needs does not count as a later
  // start.
  current_trial_start_time = now_seconds();
  set_recording_on();
}

// Used both for a new trial and for recording the current one again. It neither sets trial_started
// nor changes the trial number, which is what lets f_btn_reset reuse the trial.
void MainWindow::set_recording_on() {
  diag::out() << "Glyphora: rec_on()" << '\n';
  recording_on = true;
  toggle_rb(true);
  // Navigation stays locked until a code is chosen; meanwhile only reset is available of these
  // buttons.
  toggle_buttons(false);
  clean_display();
  const Target* target = current_target();
  // Without a target or a results folder the buttons and the display have changed, but no file is
  // opened.
  if (!target || !results_folder_path) return;
  // Trial 7 of target 12 is written to trajectory_trial_7_target_12.csv.
  const std::string name = format("trajectory_trial_{}_target_{}.csv", trial_unique_id, target->id);
  // True when the same trial is recorded again. Its file is then this run's own and not a
  // leftover, so it is not set aside.
  const bool same_trial = current_active_trajectory && current_active_trajectory->filename == name &&
                          current_active_trajectory->filepath == results_folder_path->toStdString();
  // Has to happen before the new file is opened under the same name.
  if (!same_trial) set_aside_leftover(name);
  current_active_trajectory.emplace(name, results_folder_path->toStdString());
  current_active_trajectory->open_traj_file("header");
}

void MainWindow::set_aside_leftover(const std::string& name) {
  // A trial that was being recorded when an earlier run ended never reached
  // the index, and a continued session gives its number again: its samples
  // are kept under another name instead of being mixed with the new trial's.
  const std::string folder = results_folder_path->toStdString();
  const std::string path = files::join(folder, name);
  std::error_code ec;
  // A missing or empty file holds no samples worth keeping.
  if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0) return;
  // Cuts off the four characters of ".csv", so the name must end with it.
  const std::string stem = name.substr(0, name.size() - 4);
  std::string kept;
  // The empty name forces a first pass: n = 1 tries "_interrupted.csv", then "_interrupted_2.csv",
  // "_interrupted_3.csv" and so on until a name is free, so earlier leftovers are not overwritten.
  for (int n = 1; kept.empty() || std::filesystem::exists(kept, ec); ++n)
    kept = files::join(folder, format("{}_interrupted{}.csv", stem, n == 1 ? std::string() : "_" + std::to_string(n)));
  std::filesystem::rename(path, kept, ec);
  diag::out() << "Recorder: " << path << " was left by an interrupted trial; kept as " << kept << '\n';
}

// Stops without saving anything, unlike save_trial_record_off.
void MainWindow::set_recording_off() {
  recording_on = false;
  clean_display();
}

void MainWindow::clean_display() {
  scene->clear();
  // clear() has deleted the item, so the pointer must be dropped too, or show_path would use a
  // deleted object.
  path_item_ = nullptr;
  path = QPainterPath();
  update();
}

// Reset is the opposite of the three navigation buttons: it is available while a trial waits for
// its code, and they are available otherwise.
void MainWindow::toggle_buttons(bool state) {
  btn_next->setEnabled(state);
  btn_prv->setEnabled(state);
  btn_goto->setEnabled(state);
  btn_reset->setEnabled(!state);
}

void MainWindow::toggle_rb(bool state) {
  if (!state) {
    // While buttons are exclusive, Qt does not let the checked one be unchecked, so exclusivity is
    // lifted for the clearing and then restored.
    btn_radio_ok->setAutoExclusive(false);
    btn_radio_err->setAutoExclusive(false);
    btn_radio_ok->setChecked(false);
    btn_radio_err->setChecked(false);
    btn_radio_ok->setAutoExclusive(true);
    btn_radio_err->setAutoExclusive(true);
  }
  // With true the buttons are only enabled, and a choice already made stays.
  btn_radio_ok->setEnabled(state);
  btn_radio_err->setEnabled(state);
}

// Choosing a code unlocks navigation but does not end the trial; samples are still recorded until
// next, prev, goto or a confirmed quit closes it.
void MainWindow::f_btn_rb() { toggle_buttons(true); }

// Turns the running trial into a record of the current target, in memory only. Callers must run it
// before the target changes and before the radio buttons are cleared, and save afterwards.
void MainWindow::close_current_trial() {
  Target* target = current_target();
  if (!target || !current_active_trajectory) return;
  // At 180 the file stays as recorded; any other angle, 0 included, is passed on.
  if (rotation_angle != 180) current_active_trajectory->rotate_trajectory_file(rotation_angle);
  // Kept when the trial ends uncoded, as on quitting. Not being "OK", it makes the target count as
  // an error and turn up again in the error search.
  std::string code = "noValue";
  if (btn_radio_ok->isChecked()) {
    code = "OK";
  } else if (btn_radio_err->isChecked()) {
    code = combox_errors->currentText().toStdString();
  }
  // A session begun at 1000.0 and a trial at 1012.5 give 12.5. Without a session start the result
  // is 0.
  const double time_in_session =
      current_trial_start_time.value_or(0.0) - session_start_time.value_or(current_trial_start_time.value_or(0.0));
  // Added to the earlier trials of the target, which are kept, while rc_code below holds only the
  // latest code.
  target->trials.emplace_back(trial_unique_id, target->id, target->value, code, time_in_session,
                              current_active_trajectory->filename,
                              QDate::currentDate().toString("yyyy-MM-dd").toStdString(),
                              QTime::currentTime().toString("HH:mm:ss").toStdString(), target->sound_file_length);
  target->rc_code = code;
  // Raised only after the record has taken the number, so that the next trial gets its own number
  // and file name.
  ++trial_unique_id;
}

// --- saving ---------------------------------------------------------------------------

void MainWindow::save_trial_record_off() {
  // Cleared first, so that the next move does not save again unless a new recording has begun.
  recording_on = false;
  save_trials_file();
  save_remaining_targets_file();
  stats_update();
}

void MainWindow::save_trials_file() {
  if (!results_folder_path) return;
  try {
    // Hands over all targets with their trials, not just the last one, so after a failure the next
    // save includes this trial again.
    save_trials(results_folder_path->toStdString(), targets, unmatched_trials);
  } catch (const Error& e) {
    diag::out() << e.what() << '\n';
    glyphora::ui::prompter().critical(this, "Warning! file access error",
                                      "Glyphora couldn't save trials file. Last trial information wasn't saved. If the "
                                      "problem repeats, restart the session.");
  }
}

void MainWindow::save_remaining_targets_file() {
  if (!results_folder_path) return;
  try {
    // The qualifier is needed: the member function of the same name hides the free function that
    // writes the file.
    recorder::save_remaining_targets_file(results_folder_path->toStdString(), targets);
  } catch (const Error& e) {
    diag::out() << e.what() << '\n';
    glyphora::ui::prompter().critical(this, "Warning! file access error",
                                      "Glyphora couldn't save remaining targets file. Last trial informationwasn't "
                                      "saved. If the problem repeats, restart the session.");
  }
}

// --- target display and statistics ---------------------------------------------------------

void MainWindow::update_target_textfields(const QString& text, const QString& id) {
  for (QTextEdit* field : {target_textedit, target_id_textedit}) {
    field->clear();
    field->setAlignment(Qt::AlignCenter);
  }
  // Inserted as plain text, so markup in a target's value is shown as written.
  target_textedit->insertPlainText(text);
  target_id_textedit->insertPlainText(id);
}

void MainWindow::stats_reset() {
  for (const char* key : {"total_targets", "completed_ok", "completed_error", "remaining"}) stats[key] = 0;
}

// Counts again from the targets each time, so the figures cannot drift from the codes.
void MainWindow::stats_update() {
  stats_reset();
  stats["total_targets"] = static_cast<long long>(targets.size());
  for (const Target& t : targets) {
    if (t.rc_code == "OK") {
      ++stats["completed_ok"];
    } else if (!t.rc_code.empty()) {
      ++stats["completed_error"];
    } else {
      ++stats["remaining"];
    }
  }
  // In cyclic mode targets with errors come round again, so they count twice: with 10 targets, 6
  // OK, 3 errors and 1 without a code, the labels show 3 errors and 4 remaining.
  if (cyclic_remaining_targets) stats["remaining"] += stats["completed_error"];
  lbl_total_targets->setText(QString("Total targets: %1").arg(stats["total_targets"]));
  lbl_completed->setText(
      QString("Completed targets: %1 OK, %2 Error").arg(stats["completed_ok"]).arg(stats["completed_error"]));
  lbl_remaining->setText(QString("Remaining targets: %1").arg(stats["remaining"]));
}

void MainWindow::show_info_msg(const QString& msg_title, const QString& msg) {
  glyphora::ui::prompter().message(this, msg_title, msg, utils::is_windows());
}

// --- quitting -------------------------------------------------------------------------

void MainWindow::f_btn_quit() {
  // close() leads to closeEvent, which sees quitting_ already set and does not ask again.
  if (quit_confirmed()) close();
}

bool MainWindow::quit_confirmed() {
  if (!glyphora::ui::prompter().question_default_no(this, "Wait!",
                                                     "Are you sure you want to quit? \n Opened session will be saved."))
    return false;
  // A trial still running is closed first, so that both saves include it. Earlier trials were
  // saved when their target was left.
  if (trial_started) {
    close_current_trial();
    save_trials_file();
    save_remaining_targets_file();
  }
  // Stopped before the context is closed, so that no further tick reads from a closed context.
  poll_timer->stop();
  wintab::CloseTabletContext(wintab::hctx);
  wintab::hctx = nullptr;
  // Tells closeEvent not to ask again and the destructor not to close the context again.
  quitting_ = true;
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing by the window frame goes through the same question and save.
  if (quitting_ || quit_confirmed()) {
    event->accept();
  } else {
    // The user said No: the window stays open and the poll goes on.
    event->ignore();
  }
}

}  // namespace glyphora::recorder
