#pragma once
// The recording application's main window: it shows the current target,
// draws what the participant writes, records every pen sample of the current
// trial into its trajectory file and lets the experimenter code trials, move
// between targets, record a trial again and play the targets' sounds; plus
// the session set-up (start, continue, configure, end) and the start of the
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

#include "recorder/dataio.hpp"
#include "recorder/ui/sound.hpp"
#include "recorder/ui/wintab_params.hpp"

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

namespace glyphora::recorder {

// Milliseconds between two reads of the tablet's packets.
inline constexpr int TABLET_POLL_TIME = 50;

// The folder that holds the window's form "recorder_ui.ui" and
// "sounds/beep_sound.mp3": the executable's folder unless set (tests).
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
  MainWindow();
  ~MainWindow() override;

  // --- window state ---------------------------------------------------------------
  QString title;
  QTimer* poll_timer = nullptr;
  long long pen_x = 0;
  long long pen_y = 0;
  long long pen_pressure = 0;
  int rotation_angle = 0;
  QPainterPath path;
  QGraphicsScene* scene = nullptr;
  std::vector<Target> targets;
  int curr_target_index = -1;
  long long trial_unique_id = 1;
  std::optional<Trajectory> current_active_trajectory;
  bool session_started = false;
  bool trial_started = false;
  bool recording_on = false;
  std::optional<double> session_start_time;
  std::optional<double> current_trial_start_time;
  std::optional<QString> results_folder_path;
  std::optional<QString> sounds_folder_path;
  std::optional<QString> targets_file_name;
  bool allow_sound_play = false;
  bool cyclic_remaining_targets = true;
  bool skip_ok_targets = false;
  std::map<std::string, long long> stats;
  QDialog* cfg_window = nullptr;
  std::unique_ptr<SoundPlayer> sound_player;
  // Index rows of a continued session that match no target of the copy: they
  // are written back with every save, so they are never lost.
  std::vector<Trial> unmatched_trials;

  // --- widgets of the form ---------------------------------------------------------
  QPushButton* btn_start_ssn = nullptr;
  QPushButton* btn_continue_ssn = nullptr;
  QPushButton* btn_end_ssn = nullptr;
  QPushButton* btn_next = nullptr;
  QPushButton* btn_prv = nullptr;
  QPushButton* btn_goto = nullptr;
  QComboBox* combox_targets = nullptr;
  QPushButton* btn_reset = nullptr;
  QPushButton* btn_play = nullptr;
  QPushButton* btn_quit = nullptr;
  QPushButton* btn_rotate = nullptr;
  QPushButton* btn_mirror = nullptr;
  QPushButton* btn_plus = nullptr;
  QPushButton* btn_minus = nullptr;
  QRadioButton* btn_radio_ok = nullptr;
  QRadioButton* btn_radio_err = nullptr;
  QComboBox* combox_errors = nullptr;
  QAction* menu_add_error = nullptr;
  QAction* sounds_settings = nullptr;
  QAction* menu_online_help = nullptr;
  QTextEdit* target_textedit = nullptr;
  QTextEdit* target_id_textedit = nullptr;
  QGraphicsView* tablet_paint_area = nullptr;
  QLabel* lbl_targetsfile = nullptr;
  QLabel* lbl_total_targets = nullptr;
  QLabel* lbl_completed = nullptr;
  QLabel* lbl_remaining = nullptr;

  // --- recording -------------------------------------------------------------------
  void tabletPoll();
  void start_trial();
  void set_recording_on();
  void set_recording_off();
  void clean_display();
  void toggle_buttons(bool state);
  void toggle_rb(bool state);
  void close_current_trial();
  void save_trial_record_off();
  void save_trials_file();
  void save_remaining_targets_file();
  void update_target_textfields(const QString& text, const QString& id);
  void stats_reset();
  void stats_update();
  void show_info_msg(const QString& title, const QString& msg);

  // --- commands ----------------------------------------------------------------------
  void f_btn_quit();
  void f_btn_rb();
  void f_btn_rotate();
  void f_btn_mirror();
  void f_btn_plus();
  void f_btn_minus();

  // --- navigation, reset, sound, error types ---------------------------------------
  void f_btn_next();
  void f_btn_prv();
  void f_btn_goto();
  void f_btn_reset();
  void f_btn_play();
  void f_menu_add_error();
  void read_next_target(bool from_goto = false, int goto_index = 0);
  void read_prev_target();
  void read_next_error_target(bool read_backwards = false);

  // --- session set-up --------------------------------------------------------------
  void f_btn_start_ssn();
  void f_btn_continue_ssn();
  void f_btn_end_ssn();
  void reset_session();
  bool choose_targets_file(bool continue_session);
  bool load_targets(const QString& targets_file_path);
  bool pop_folder_selector(bool continue_session);
  bool pop_soundfiles_folder();
  void pop_config_menu();
  void cfg_set_cyclic_targets_on();
  void cfg_set_cyclic_targets_off();
  void check_cfg_before_exit();
  void fill_combox_errors();
  void create_dir_copy_targets();
  bool load_trials_csv();
  void f_menu_online_help();

  // The current target, or nothing before the first one is shown.
  Target* current_target();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Asks, then closes and saves the trial in progress and closes the tablet
  // context; false when the user said No.
  bool quit_confirmed();
  void load_form();
  void connect_commands();
  void show_target(int index);
  void play_beep();
  void show_path();
  void set_aside_leftover(const std::string& name);
  QString results_file(const char* name) const;

  // The one item that shows `path`; brought up to date at every repaint.
  QGraphicsPathItem* path_item_ = nullptr;
  bool quitting_ = false;
  wintab::HCTX context_ = nullptr;
};

// Seconds of the wall clock.
double now_seconds();

// A warning or critical message box without parent.
void _warning(const QString& title, const QString& msg);
void _critical_msg(const QString& title, const QString& msg);

// Warns when no tablet is found; the result is only informative.
bool check_if_tablet_connected();
bool check_if_tablet_connected_windows();
// On Linux the USB devices the system lists (their manufacturer and product
// names under `usb_devices_root`); no command is run.
bool check_if_tablet_connected_mac(const std::string& usb_devices_root = "/sys/bus/usb/devices");

// The user's Documents folder (the home folder when it has none).
QString user_documents_folder();

// Builds the application and the window, checks the tablet, runs the event
// loop; returns the loop's result.
int run(int argc, char** argv);

}  // namespace glyphora::recorder
