#pragma once
// The recording application's main window: it shows the current target and
// draws what the participant writes; every click, pen packet and dialog
// answer becomes a call on its recording session (recorder/session.hpp),
// which holds the targets, the trials and their rules. Plus the session
// set-up dialogs (start, continue, configure, end) and the start of the
// application.

#include <QDialog>
#include <QMainWindow>
#include <QPainterPath>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/results_folder.hpp"
#include "rawsession/description.hpp"
#include "recording/session.hpp"
#include "recording/ui/sound.hpp"
#include "tablet/wintab_params.hpp"
#include "ui/guard.hpp"

class QAction;
class QComboBox;
class QGraphicsPathItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

// The window's form, compiled from recorder_ui.ui.
namespace Ui {
class MainWindow;
}  // namespace Ui

namespace glyphora::recording::ui {

// Milliseconds between two reads of the tablet's packets.
inline constexpr int TABLET_POLL_TIME = 50;

// The folder that holds "sounds/beep_sound.mp3": the executable's folder
// unless set (tests).
QString package_folder();
void set_package_folder(const QString& folder);

// Settings of the recording application.
struct RecorderSettings {
  // The address the online-help box links to.
  QString online_help_url;
};
// Read from the user's settings ("Glyphora", "GlyphoraRecorder"); the key
// "online_help_url" overrides the default address.
RecorderSettings recorder_settings();

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `clock` times the session, its trials and samples (the system clock when
  // empty).
  explicit MainWindow(Clock clock = nullptr);
  ~MainWindow() override;

  // The session the window shows.
  const Session& session() const { return session_; }
  // Reads the tablet's packets: draws them, starts a trial when the pen may,
  // records the running trial's samples. The poll timer calls it.
  void tabletPoll();
  // The tablet context the window opened (closed after "exit").
  tablet::wintab::HCTX tablet_context() const { return context_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // --- construction ----------------------------------------------------------
  void load_form();
  std::unique_ptr<::Ui::MainWindow> form_;
  void connect_commands();
  // Shows a failure that reached a Qt boundary; the window goes on.
  void report_failure(const std::exception& e);
  glyphora::ui::FailureReporter reporter();

  // --- recording and display ---------------------------------------------------
  void begin_trial();
  void show_recording_controls();
  void clean_display();
  void show_path();
  void toggle_buttons(bool state);
  void toggle_rb(bool state);
  std::string trial_code() const;
  void show_move(const Move& move);
  void show_target_fields(const QString& text, const QString& id);
  void show_stats();
  void show_info_msg(const QString& title, const QString& msg);

  // --- commands ------------------------------------------------------------------
  void f_btn_quit();
  bool quit_confirmed();
  void f_btn_next();
  void f_btn_prv();
  void f_btn_goto();
  void f_btn_reset();
  void f_btn_play();
  void f_menu_add_error();
  void f_menu_online_help();
  void f_btn_rotate();

  // --- session set-up (setup.cpp) ---------------------------------------------------
  void f_btn_start_ssn();
  void f_btn_continue_ssn();
  void f_btn_end_ssn();
  void begin_session();
  void play_beep();
  bool choose_targets_file(bool continue_session);
  bool load_targets(const QString& targets_file_path);
  // The results folder. For a new session, a folder that already holds one
  // is offered for continuing: `continue_instead` is then set.
  bool pop_folder_selector(bool continue_session, bool* continue_instead = nullptr);
  // Loads the chosen folder's targets copy and index; false (reported on the
  // console) when either cannot be read.
  bool restore_chosen_session();
  // The configuration, then the restored session from its first target to do.
  void begin_continued_session();
  bool pop_soundfiles_folder();
  void pop_config_menu();
  void build_config_window();
  void fit_config_window();
  void check_cfg_before_exit();
  void fill_combox_errors();
  // Keeps the error list in the results folder (best effort: the list in
  // the window is what counts for this session).
  void remember_error_types();
  void create_dir_copy_targets();
  // The tablet and the participant, written into a new session's folder.
  rawsession::SessionDescription session_description() const;
  // The results folder's description, when it has one that reads.
  std::optional<rawsession::SessionDescription> folder_description() const;
  // The configuration's participant and recording choices as a continued
  // session's description keeps them, fixed while a session runs.
  void show_fixed_choices();
  TabletFormat chosen_tablet_format() const;
  void write_session_description();
  QString results_file(const char* name) const;

  Session session_;
  QString title_;
  QTimer* poll_timer_ = nullptr;
  int rotation_angle_ = 0;
  QPainterPath path_;
  QGraphicsScene* scene_ = nullptr;
  // The one item that shows `path_`; brought up to date at every repaint.
  QGraphicsPathItem* path_item_ = nullptr;
  QDialog* cfg_window_ = nullptr;
  std::unique_ptr<SoundPlayer> sound_player_;
  bool quitting_ = false;
  tablet::wintab::HCTX context_ = nullptr;

  // Widgets of the form, found by their object names.
  QPushButton* btn_start_ssn_ = nullptr;
  QPushButton* btn_continue_ssn_ = nullptr;
  QPushButton* btn_end_ssn_ = nullptr;
  QPushButton* btn_next_ = nullptr;
  QPushButton* btn_prv_ = nullptr;
  QPushButton* btn_goto_ = nullptr;
  QComboBox* combox_targets_ = nullptr;
  QPushButton* btn_reset_ = nullptr;
  QPushButton* btn_play_ = nullptr;
  QPushButton* btn_quit_ = nullptr;
  QPushButton* btn_rotate_ = nullptr;
  QPushButton* btn_mirror_ = nullptr;
  QPushButton* btn_plus_ = nullptr;
  QPushButton* btn_minus_ = nullptr;
  QRadioButton* btn_radio_ok_ = nullptr;
  QRadioButton* btn_radio_err_ = nullptr;
  QComboBox* combox_errors_ = nullptr;
  QAction* menu_add_error_ = nullptr;
  QAction* sounds_settings_ = nullptr;
  QAction* menu_online_help_ = nullptr;
  QTextEdit* target_textedit_ = nullptr;
  int target_font_pt_ = 28;  // the stimulus's size in the form; long ones shrink from it
  QTextEdit* target_id_textedit_ = nullptr;
  QGraphicsView* tablet_paint_area_ = nullptr;
  QLabel* lbl_targetsfile_ = nullptr;
  QLabel* lbl_total_targets_ = nullptr;
  QLabel* lbl_completed_ = nullptr;
  QLabel* lbl_remaining_ = nullptr;
};

// A warning or critical message box without parent.
void show_warning(const QString& title, const QString& msg);
void show_critical(const QString& title, const QString& msg);

// Warns when no tablet is found; the result is only informative.
bool check_if_tablet_connected();
bool check_if_tablet_connected_windows();
// On Linux the USB devices the system lists (their manufacturer and product
// names under `usb_devices_root`); no command is run.
bool check_if_tablet_connected_usb(const std::string& usb_devices_root = "/sys/bus/usb/devices");

// The user's Documents folder (the home folder when it has none).
QString user_documents_folder();

// Builds the application and the window, checks the tablet, runs the event
// loop; returns the loop's result.
int run(int argc, char** argv);

}  // namespace glyphora::recording::ui
