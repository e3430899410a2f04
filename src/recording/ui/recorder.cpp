// The recording window: construction, the guard of its boundaries, the
// tablet poll, painting, the view commands, the trial's controls, statistics
// and quitting.

#include "recording/ui/recorder.hpp"

#include "ui_recorder_ui.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QAbstractButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QBoxLayout>
#include <QSettings>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "tablet/tablet.hpp"
#include "tablet/wintab.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recording::ui {

using tablet::pen_input;
using tablet::tablet_format;

namespace {

QString& package_folder_override() {
  static QString folder;
  return folder;
}

// Builds the form's widgets into an existing window instead of a new one, so
// the window itself is the form's main window.
}  // namespace

QString package_folder() {
  if (!package_folder_override().isEmpty()) return package_folder_override();
  return QCoreApplication::applicationDirPath();
}

void set_package_folder(const QString& folder) { package_folder_override() = folder; }

RecorderSettings recorder_settings() {
  QSettings settings("Glyphora", "GlyphoraRecorder");
  RecorderSettings s;
  s.online_help_url = settings.value("online_help_url", "https://glyphora.org/recorder/").toString();
  return s;
}

MainWindow::MainWindow(Clock clock) : session_(std::move(clock)) {
  title_ = "Glyphora Recorder";
  context_ = tablet::wintab::OpenTabletContexts(reinterpret_cast<tablet::wintab::HWND>(winId()));
  // Until a session chooses, samples are drawn in the device's lines.
  try {
    session_.set_tablet_format(tablet_format(tablet::wintab::describe_device(), false, false));
  } catch (const std::exception& e) {
    diag::out() << "Recorder: the tablet could not be described: " << e.what() << '\n';
  }

  poll_timer_ = new QTimer(this);
  poll_timer_->setObjectName("poll_timer");
  connect(poll_timer_, &QTimer::timeout, this, [this] { tabletPoll(); });
  poll_timer_->start(TABLET_POLL_TIME);

  load_form();
  cfg_window_ = new QDialog(this);
  scene_ = new QGraphicsScene(this);
  tablet_paint_area_->setScene(scene_);
  // Where no tablet exists the mouse writes, over the pen display only.
  setProperty("glyphora_mouse_pen_area", QVariant::fromValue<QObject*>(tablet_paint_area_));

  session_.set_problem_handler([this](const FileAccessError& e) { report_failure(e); });

  setWindowTitle(title_);
  QRect desktop;
  for (QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->geometry());
  resize(desktop.width(), desktop.height());
  move(0, 0);
  connect_commands();
  target_textedit_->setStyleSheet("QTextEdit {color:red}");
  target_id_textedit_->setStyleSheet("QTextEdit {color:black}");
  show();
}

MainWindow::~MainWindow() {
  if (!quitting_ && context_) tablet::wintab::CloseTabletContext(context_);
}

void MainWindow::load_form() {
  // The form is compiled in: its widgets are typed members, none looked up by name.
  form_ = std::make_unique<::Ui::MainWindow>();
  form_->setupUi(this);

  // On a small screen (1366 x 768) the column of controls is taller than the
  // window: it scrolls, so the statistics and "exit" stay reachable and the
  // window never grows past the screen.
  auto* column = form_->controls;
  if (auto* row = qobject_cast<QBoxLayout*>(column->parentWidget()->layout())) {
    const int at = row->indexOf(column);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("controls_scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scroll->setMinimumWidth(column->minimumSizeHint().width() + bar);
    scroll->setMaximumWidth(column->maximumWidth() + bar);
    row->removeWidget(column);
    scroll->setWidget(column);
    row->insertWidget(at, scroll);
  }

  btn_start_ssn_ = form_->start_ssn_btn;
  btn_continue_ssn_ = form_->continue_ssn_btn;
  btn_end_ssn_ = form_->end_ssn_btn;
  btn_next_ = form_->next_btn;
  btn_prv_ = form_->prv_btn;
  btn_goto_ = form_->goto_btn;
  combox_targets_ = form_->combobox_targets;
  btn_reset_ = form_->reset_btn;
  btn_play_ = form_->play_btn;
  btn_quit_ = form_->quit_btn;
  btn_rotate_ = form_->rotate_btn;
  btn_mirror_ = form_->mirror_btn;
  btn_plus_ = form_->plus_btn;
  btn_minus_ = form_->minus_btn;
  btn_radio_ok_ = form_->radiobtn_ok;
  btn_radio_err_ = form_->radiobtn_err;
  combox_errors_ = form_->combobox_errortype;
  menu_add_error_ = form_->actionAddError;
  sounds_settings_ = form_->sounds_settings;
  // A configuration built before a session would hide the next session's
  // sound settings: it opens only in a session.
  sounds_settings_->setEnabled(false);
  menu_online_help_ = form_->actionOnline_help;
  target_textedit_ = form_->target_textedit;
  target_font_pt_ = target_textedit_->font().pointSize();
  target_id_textedit_ = form_->targetnum_textedit_value;
  tablet_paint_area_ = form_->tablet_paint_graphicsview;
  lbl_targetsfile_ = form_->stats_targetsname_label;
  lbl_total_targets_ = form_->stats_total_label;
  lbl_completed_ = form_->stats_complete_label;
  lbl_remaining_ = form_->stats_remaining_label;
}

glyphora::ui::FailureReporter MainWindow::reporter() {
  return [this](const std::exception& e) { report_failure(e); };
}

void MainWindow::report_failure(const std::exception& e) {
  diag::out() << e.what() << '\n';
  if (const auto* access = dynamic_cast<const FileAccessError*>(&e)) {
    glyphora::ui::prompter().critical(this, QString::fromStdString(access->title()),
                                      QString::fromStdString(access->text()));
  } else {
    glyphora::ui::prompter().critical(this, "Error in GlyphoraRecorder", QString::fromStdString(e.what()));
  }
}

void MainWindow::connect_commands() {
  // Every command runs guarded: whatever it throws is shown, and the window
  // goes on.
  const auto click = [this](QAbstractButton* button, void (MainWindow::*command)()) {
    connect(button, &QAbstractButton::clicked, this, glyphora::ui::guard(reporter(), [this, command] { (this->*command)(); }));
  };
  const auto trigger = [this](QAction* action, void (MainWindow::*command)()) {
    connect(action, &QAction::triggered, this, glyphora::ui::guard(reporter(), [this, command] { (this->*command)(); }));
  };
  click(btn_start_ssn_, &MainWindow::f_btn_start_ssn);
  click(btn_continue_ssn_, &MainWindow::f_btn_continue_ssn);
  click(btn_end_ssn_, &MainWindow::f_btn_end_ssn);
  click(btn_next_, &MainWindow::f_btn_next);
  click(btn_play_, &MainWindow::f_btn_play);
  click(btn_prv_, &MainWindow::f_btn_prv);
  click(btn_reset_, &MainWindow::f_btn_reset);
  click(btn_goto_, &MainWindow::f_btn_goto);
  click(btn_quit_, &MainWindow::f_btn_quit);
  const auto coded = [this] { toggle_buttons(true); };
  connect(btn_radio_ok_, &QAbstractButton::clicked, this, glyphora::ui::guard(reporter(), coded));
  connect(btn_radio_err_, &QAbstractButton::clicked, this, glyphora::ui::guard(reporter(), coded));
  click(btn_rotate_, &MainWindow::f_btn_rotate);
  connect(btn_mirror_, &QAbstractButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { tablet_paint_area_->scale(-1, 1); }));
  connect(btn_plus_, &QAbstractButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { tablet_paint_area_->scale(1.25, 1.25); }));
  connect(btn_minus_, &QAbstractButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { tablet_paint_area_->scale(0.75, 0.75); }));
  trigger(menu_add_error_, &MainWindow::f_menu_add_error);
  trigger(sounds_settings_, &MainWindow::pop_config_menu);
  trigger(menu_online_help_, &MainWindow::f_menu_online_help);
}

QString MainWindow::results_file(const char* name) const {
  const auto& folder = session_.results_folder();
  return folder ? QString::fromStdString(*folder) + "/" + name : QString(name);
}

// --- the tablet poll ---------------------------------------------------------------

void MainWindow::tabletPoll() {
  glyphora::ui::guarded(reporter(), [this] {
    const std::vector<tablet::wintab::PACKET> packets = tablet::wintab::GetPackets(context_);
    if (packets.empty()) return;
    auto& out = diag::out();
    out << "packet count: " << packets.size() << '\n';
    const tablet::wintab::WTPKT data = tablet::wintab::context_packet_data(context_);
    try {
      for (const tablet::wintab::PACKET& p : packets) {
        const Session::PenPacket packet = session_.read_packet(pen_input(p, data));
        if (packet.kind == Session::PenPacket::Kind::repeated) continue;
        const PenSample& sample = packet.sample;
        out << sample.x << ' ' << sample.y << ' ' << sample.pressure << '\n';

        if (!btn_radio_ok_->isChecked() && !btn_radio_err_->isChecked() && session_.pen_starts_trial()) {
          out << "self start in poll" << '\n';
          begin_trial();
        }

        // Drawn mirrored in x, as the tablet's own orientation shows it, and
        // 2000 scene units across whatever the file's units: the display looks
        // the same for every tablet and choice.
        const double across = static_cast<double>(std::max<long long>(1, session_.tablet_format().units_x()));
        const double scale = tablet::wintab::X_AXIS_OUTPUT_RANGE_MAX / across;
        const QPointF display((across - static_cast<double>(sample.x)) * scale, static_cast<double>(sample.y) * scale);
        if (packet.puts_down)
          path_.moveTo(display);
        else if (!packet.lifts && sample.pressure > 0)
          path_.lineTo(display);
        update();
        session_.record_packet(packet);
      }
    } catch (const std::exception& e) {
      // The next poll tries again with the next samples.
      report_failure(e);
    }
    // The window is not repainted while it is hidden or covered; the display
    // follows the pen all the same.
    show_path();
  });
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  glyphora::ui::guarded(reporter(), [this] { show_path(); });
}

void MainWindow::show_path() {
  // One item shows the whole path; piling a copy per repaint would make every
  // repaint of a long trial slower than the last.
  if (!path_item_) {
    path_item_ = scene_->addPath(path_, QPen(), QBrush());
  } else if (path_item_->path() != path_) {
    path_item_->setPath(path_);
  }
}

// --- view commands ------------------------------------------------------------------

void MainWindow::f_btn_rotate() {
  tablet_paint_area_->rotate(90);
  rotation_angle_ = (rotation_angle_ + 90) % 360;
}

// --- the trial's controls ------------------------------------------------------------

void MainWindow::begin_trial() {
  show_recording_controls();
  session_.start_trial();
}

void MainWindow::show_recording_controls() {
  toggle_rb(true);
  toggle_buttons(false);
  clean_display();
}

void MainWindow::clean_display() {
  scene_->clear();
  path_item_ = nullptr;
  path_ = QPainterPath();
  update();
}

void MainWindow::toggle_buttons(bool state) {
  btn_next_->setEnabled(state);
  btn_prv_->setEnabled(state);
  btn_goto_->setEnabled(state);
  btn_reset_->setEnabled(!state);
}

void MainWindow::toggle_rb(bool state) {
  if (!state) {
    btn_radio_ok_->setAutoExclusive(false);
    btn_radio_err_->setAutoExclusive(false);
    btn_radio_ok_->setChecked(false);
    btn_radio_err_->setChecked(false);
    btn_radio_ok_->setAutoExclusive(true);
    btn_radio_err_->setAutoExclusive(true);
  }
  btn_radio_ok_->setEnabled(state);
  btn_radio_err_->setEnabled(state);
}

std::string MainWindow::trial_code() const {
  if (btn_radio_ok_->isChecked()) return "OK";
  if (btn_radio_err_->isChecked()) return combox_errors_->currentText().toStdString();
  return "noValue";
}

// --- target display and statistics ---------------------------------------------------------

namespace {

// Shrinks the font of a read-only field, from the size of its form down to
// a floor, until its (wrapped) text fits the box: a sentence or a long
// target is shown whole. Past the floor the field scrolls instead.
void fit_text(QTextEdit& field, int largest_pt) {
  constexpr int smallest_pt = 9;
  QTextDocument& doc = *field.document();
  QFont font = field.font();
  for (int pt = largest_pt; pt >= smallest_pt; --pt) {
    font.setPointSize(pt);
    field.setFont(font);
    doc.setTextWidth(field.viewport()->width());
    if (doc.size().height() <= field.viewport()->height()) {
      field.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      return;
    }
  }
  field.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace

void MainWindow::show_target_fields(const QString& text, const QString& id) {
  for (QTextEdit* field : {target_textedit_, target_id_textedit_}) {
    field->clear();
    field->setAlignment(Qt::AlignCenter);
  }
  target_textedit_->insertPlainText(text);
  target_id_textedit_->insertPlainText(id);
  fit_text(*target_textedit_, target_font_pt_);
}

void MainWindow::show_stats() {
  const SessionStats s = session_.stats();
  lbl_total_targets_->setText(QString("Total targets: %1").arg(s.total_targets));
  lbl_completed_->setText(QString("Completed targets: %1 OK, %2 Error").arg(s.completed_ok).arg(s.completed_error));
  lbl_remaining_->setText(QString("Remaining targets: %1").arg(s.remaining));
}

void MainWindow::show_info_msg(const QString& msg_title, const QString& msg) {
  glyphora::ui::prompter().message(this, msg_title, msg, utils::is_windows());
}

// --- quitting -------------------------------------------------------------------------

void MainWindow::f_btn_quit() {
  if (quit_confirmed()) close();
}

bool MainWindow::quit_confirmed() {
  if (!glyphora::ui::prompter().question_default_no(this, "Wait!",
                                                     "Are you sure you want to quit? \n Opened session will be saved."))
    return false;
  if (session_.trial_started()) {
    session_.close_trial(trial_code(), rotation_angle_);
    session_.save();
  }
  poll_timer_->stop();
  tablet::wintab::CloseTabletContext(context_);
  context_ = nullptr;
  quitting_ = true;
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing by the window frame goes through the same question and save.
  bool close = quitting_;
  glyphora::ui::guarded(reporter(), [&] { close = close || quit_confirmed(); });
  if (close) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace glyphora::recording::ui
