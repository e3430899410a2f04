// Starting, configuring, continuing and ending a recording session.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "common/version.hpp"
#include "rawsession/description.hpp"
#include "rawsession/reader.hpp"
#include "recording/ui/recorder.hpp"
#include "tables/table_reader.hpp"
#include "tables/targets.hpp"
#include "tablet/tablet.hpp"
#include "tablet/wintab.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recording::ui {

using tables::LoadedTargets;

using tablet::describe_tablet;
using tablet::tablet_format;

namespace {

// Used in two places: fill_combox_errors takes these when the field is left empty, and
// pop_config_menu when the list is still empty after the dialog closes. The placeholder of the
// error types field spells out the same three names by hand, so a change here needs one there.
const QStringList default_error_types = {"Spelling", "Motor", "Incomplete"};

// Shared by both folder pickers: true sends their loop round to open the picker again, false makes
// them give up and return false.
bool try_another_folder(QWidget* parent) {
  return glyphora::ui::prompter().question(
      parent, "Error",
      "The chosen folder is not valid, or doesn't have write permissions \nwould you like to try another folder?");
}

// Write permission alone is not enough: on Linux a folder also needs execute permission before
// files inside it can be reached or created.
bool usable_folder(const QString& dir) {
  const QFileInfo info(dir);
  return info.isDir() && info.isWritable() && info.isExecutable();
}

}  // namespace

// --- starting and continuing ----------------------------------------------------------

void MainWindow::f_btn_start_ssn() {
  clean_display();
  show_info_msg("Starting a new session",
                "In the first dialog, choose the targets file (excel or .csv File)\nIn the second dialog, choose the "
                "results folder, where all the raw trajectories will be saved");
  // Set by pop_folder_selector when the chosen folder already holds a session and the user agrees
  // to go on with that one.
  bool continue_instead = false;
  // The order matters: the folder is asked for only once a targets file has loaded. Giving up in
  // either step starts nothing and goes straight to the beep.
  if (choose_targets_file(false) && pop_folder_selector(false, &continue_instead)) {
    // The targets loaded a moment ago came from the file picked in the first dialog.
    // restore_chosen_session runs load_targets again on the copy in the folder, so the restored
    // index is paired with the targets it was recorded with.
    if (continue_instead) {
      // The folder's own session goes on with its own targets copy.
      if (!restore_chosen_session()) {
        glyphora::ui::prompter().warning(
            this, "Error",
            QString("Couldn't load %1").arg(QString::fromStdString(std::string(rawsession::trials_csv_filename))));
        return;
      }
      begin_continued_session();
      return;
    }
    // Returns nothing about how the dialog was closed, so the steps below run after OK and after
    // Escape alike.
    pop_config_menu();
    // A session whose dialog was closed without OK still needs the copies of
    // its targets file: continuing it later reads them.
    if (!QFileInfo::exists(results_file("Original_targets_file_copy.csv"))) create_dir_copy_targets();
    begin_session();
  }
  // Reached after a new session and after a cancelled dialog. The continuing branch returns
  // earlier and gets its sound_player_ from begin_continued_session instead.
  play_beep();
}

// The common last step of new and continued sessions. It expects targets, a results folder and a
// built configuration dialog, because chosen_tablet_format reads the folder's description or else
// the dialog's check boxes. A tablet that cannot be described is only reported on the console; the
// session begins all the same.
void MainWindow::begin_session() {
  try {
    session_.set_tablet_format(chosen_tablet_format());
  } catch (const std::exception& e) {
    diag::out() << "Recorder: the tablet could not be described: " << e.what() << '\n';
  }
  session_.begin();
  toggle_buttons(true);
  menu_add_error_->setEnabled(true);
  sounds_settings_->setEnabled(true);
  // From here until f_btn_end_ssn turns these three around, a session can be ended but no other
  // one started or continued, so a running session is not replaced by accident.
  btn_end_ssn_->setEnabled(true);
  btn_start_ssn_->setEnabled(false);
  btn_continue_ssn_->setEnabled(false);
  show_stats();
  show_move(session_.first_target());
}

// Makes a new player on each call; the assignment destroys the previous one. Failures arrive by
// two routes, as exceptions from load() and play() and through on_error, and both end in a message
// box, so a missing sound never stops the session.
void MainWindow::play_beep() {
  sound_player_ = make_sound_player();
  const QString beep = package_folder() + "/sounds/beep_sound.mp3";
  // Installed before load(), so that an error signalled while the file is loading is reported too.
  // The window owns the player, which is why the callback may keep a plain pointer to the window.
  sound_player_->on_error = [this](const QString& error) {
    diag::out() << "error" << error.toStdString() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file. (ERR-SND-BEEP-2)");
  };
  try {
    sound_player_->load(beep);
    sound_player_->play();
  } catch (const SoundArgumentError& e) {
    diag::out() << e.what() << '\n';
    // BEEP-1 stands for a SoundArgumentError; BEEP-2 covers the other player failures, whether
    // thrown or passed to on_error. Keep the two texts distinct, as the code in the message is
    // what tells them apart.
    show_info_msg("Error!", "Error when trying to access internal sound file (ERR-SND-BEEP-1).");
  } catch (const SoundPlayerError& e) {
    diag::out() << "error" << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file. (ERR-SND-BEEP-2)");
  }
}

// Repeats folder choice and restoring until one folder works. Giving up the picker or declining
// another try returns with no session begun; only a successful restore leaves the loop and reaches
// begin_continued_session.
void MainWindow::f_btn_continue_ssn() {
  clean_display();
  show_info_msg("Continuing an existing session", "Choose the an existing results folder");
  for (;;) {
    // With true the selector skips both of its questions about what the folder already contains,
    // since an existing session is just what is wanted here.
    if (!pop_folder_selector(true)) return;
    if (restore_chosen_session()) break;
    if (!glyphora::ui::prompter().question(
            this, "Error",
            QString("Couldn't load %1\nWould you like to try another folder?")
                .arg(QString::fromStdString(std::string(rawsession::trials_csv_filename)))))
      return;
  }
  begin_continued_session();
}

// The dialog comes before begin_session so that error types and sounds are settled when the first
// target is shown. The player is made here because this path does not go through play_beep.
void MainWindow::begin_continued_session() {
  pop_config_menu();
  sound_player_ = make_sound_player();
  begin_session();
}

// Targets first, then the index. Only Error is turned into false here; any other exception passes
// on to the caller.
bool MainWindow::restore_chosen_session() {
  if (!choose_targets_file(true)) return false;
  try {
    session_.restore_from_index();
    // The error types of the session, offered again by the configuration.
    combox_errors_->clear();
    // The folder is set at this point: with continue_session true, choose_targets_file can succeed
    // only with a path built from it. If no types were kept, the list stays empty and the
    // configuration dialog fills it.
    for (const std::string& type : load_error_types(*session_.results_folder()))
      combox_errors_->addItem(QString::fromStdString(type));
    return true;
  } catch (const Error& e) {
    diag::out() << e.what() << '\n';
    return false;
  }
}

// --- the targets file -------------------------------------------------------------------

bool MainWindow::choose_targets_file(bool continue_session) {
  for (;;) {
    // Stays empty when the file dialog is cancelled, or when a session is to be continued but no
    // results folder is set; both then lead to the question at the end of the loop.
    std::optional<QString> path;
    if (!continue_session) {
      path = glyphora::ui::prompter().open_file(this, "Choose Targets file", user_documents_folder(),
                                                "XLSX files (*.xlsx);;XLS files (*.xls);;CSV files (*.csv);;");
    } else if (session_.results_folder()) {
      path = results_file("Original_targets_file_copy.csv");
    }
    // load_targets shows its own warning about what is wrong with the file, so the question below
    // only has to ask whether to go on.
    if (path && !path->isEmpty() && load_targets(*path)) {
      lbl_targetsfile_->setText("<strong> Current targets file Path: </strong><div align=left>" + *path + "</div>");
      // Built from title_ rather than from the current window title, so that file names do not
      // pile up when a second file is loaded.
      setWindowTitle(title_ + "   " + QFileInfo(*path).fileName());
      return true;
    }
    if (!glyphora::ui::prompter().question(
            this, "Error", "Load targets file in order to start the session \nwould you like to try another file?"))
      return false;
  }
}

// Loading can fail at three stages: the file cannot be read, the loader reports an error, or the
// session rejects the targets with InvalidValue. Each shows a warning and returns false before the
// target list in the window is touched.
bool MainWindow::load_targets(const QString& targets_file_path) {
  LoadedTargets loaded;
  try {
    loaded = tables::load_targets(targets_file_path.toStdString());
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    show_warning("Couldn't read targets file", QString::fromStdString(e.what()));
    return false;
  }
  if (loaded.error) {
    show_warning(QString::fromStdString(loaded.error->first), QString::fromStdString(loaded.error->second));
    return false;
  }
  try {
    // The two optionals are dereferenced on the strength of the error check above: the loader has
    // to fill both whenever it reports no error. The path is stored as absolute because
    // create_dir_copy_targets opens the file again later.
    session_.set_targets(std::move(*loaded.targets), QFileInfo(targets_file_path).absoluteFilePath().toStdString(),
                         *loaded.has_sound_column);
  } catch (const InvalidValue& e) {
    show_warning("Wrong targets file format", QString::fromStdString(e.what()));
    return false;
  }
  combox_targets_->clear();
  // Entries are added in the order of session_.targets(), so entry i of the list is target i. A
  // target with id "7" and value "342" appears as "7-342".
  for (const Target& t : session_.targets()) combox_targets_->addItem(QString::fromStdString(t.id + "-" + t.value));
  return true;
}

// --- folders -------------------------------------------------------------------------------

bool MainWindow::pop_folder_selector(bool continue_session, bool* continue_instead) {
  for (;;) {
    // Cleared in every round. Otherwise a user who agreed to continue in one folder, found it in
    // use and then picked an empty one would be sent on to restore a session that is not there.
    if (continue_instead) *continue_instead = false;
    const auto chosen =
        glyphora::ui::prompter().existing_directory("Select results directory", user_documents_folder(), this);
    if (chosen && !chosen->isEmpty()) {
      const QString dir = QDir::toNativeSeparators(*chosen);
      const bool usable = usable_folder(dir);
      // The lock file a writer of the folder leaves is no session's file.
      QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
      // A folder with nothing but the lock file therefore counts as empty and brings no warning,
      // while other hidden files do count as content.
      entries.removeAll(QString::fromUtf8(files::folder_lock_file_name.data(),
                                          static_cast<int>(files::folder_lock_file_name.size())));
      const QString index_name = QString::fromStdString(std::string(rawsession::trials_csv_filename));
      // The index file alone decides whether a folder holds a session; trajectory files without it
      // lead only to the warning that the folder is not empty.
      const bool holds_session = QFileInfo::exists(dir + "/" + index_name);
      if (!continue_session && holds_session) {
        // A new session would replace the index of the one recorded here and
        // orphan its trajectory files: it may only be continued.
        if (!usable) {
          // Checked before the offer to continue, because continuing also has to write into the
          // folder.
          if (!try_another_folder(this)) return false;
          continue;
        }
        // Cancelling goes back to the folder picker, not out of the function.
        if (!glyphora::ui::prompter().confirm(
                this, "Folder holds a session",
                QString("The chosen folder already holds a recorded session (its '%1' file).\nA new session cannot "
                        "be started there without overwriting it.\n\nContinue that session, or cancel and choose "
                        "another folder?")
                    .arg(index_name),
                "Continue that session"))
          continue;
        if (continue_instead) *continue_instead = true;
      } else if (!continue_session && QDir(dir).exists() && !entries.isEmpty()) {
        glyphora::ui::prompter().warning(this, "Folder is not empty",
                                         "Warning, The chosen folder is not empty \n Please make sure no old session "
                                         "files are stored in this folder \notherwise, use 'continue session' option "
                                         "instead");
      }
      if (usable) {
        try {
          // Comes after all the questions, so a folder the user turned down is never handed to the
          // session.
          session_.set_results_folder(dir.toStdString());
          return true;
        } catch (const Error& e) {
          // Another recorder (or a program coding it) writes the folder.
          glyphora::ui::prompter().warning(this, "Folder in use", QString::fromStdString(e.what()));
        }
      }
    }
    // Also reached when the picker was cancelled, so answering no here is the way to leave the
    // loop without a folder.
    if (!try_another_folder(this)) return false;
  }
}

// Runs from a button inside the configuration dialog, so cfg_window_ must be built and is the
// picker's parent. The folder goes to the session at once, but the play button is enabled only
// when check_cfg_before_exit runs.
bool MainWindow::pop_soundfiles_folder() {
  for (;;) {
    const auto chosen = glyphora::ui::prompter().existing_directory("Select sound files directory",
                                                                    user_documents_folder(), cfg_window_);
    if (chosen && !chosen->isEmpty() && usable_folder(*chosen)) {
      const QString folder = QDir::toNativeSeparators(*chosen);
      session_.set_sounds_folder(folder.toStdString());
      if (auto* label = cfg_window_->findChild<QLabel*>("label_chosen_folder")) label->setText(folder);
      return true;
    }
    if (!try_another_folder(this)) return false;
  }
}

// --- the configuration dialog ------------------------------------------------------------

namespace {

// Who writes: kept in the session description (all may stay empty).
QFormLayout* participant_fields() {
  // The object names are the only link to these fields: show_fixed_choices and session_description
  // look them up by name and skip a field they do not find, so a renamed one would silently drop
  // out of the description.
  auto* participant_form = new QFormLayout;
  for (const auto& [name, label] :
       {std::pair{"lineedit_participant_id", "ID:"}, std::pair{"lineedit_participant_group", "Group:"},
        std::pair{"lineedit_participant_age", "Age:"}, std::pair{"lineedit_participant_note", "Note:"}}) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    participant_form->addRow(label, field);
  }
  auto* handedness = new QComboBox;
  handedness->setObjectName("combo_participant_handedness");
  // These texts are themselves what the description stores, and show_fixed_choices selects the
  // entry again by its text. Rewording one would leave older descriptions without a match. The
  // empty first entry means nothing was stated.
  handedness->addItems({"", "right", "left", "both"});
  // The loop made rows 0 to 3 (ID, Group, Age, Note); inserting at 3 puts handedness between Age
  // and Note.
  participant_form->insertRow(3, "Handedness:", handedness);
  return participant_form;
}

// How the samples are recorded: fixed once the session has a description.
void add_recording_choices(QVBoxLayout* layout) {
  auto* recording_caption = new QLabel("\nRecording (fixed for the whole session):");
  auto* units_2000 = new QCheckBox(
      "Positions in 2000 units across the tablet, as older sessions have them\n(otherwise the tablet's own "
      "lines, the finest it resolves)");
  units_2000->setObjectName("check_units_2000");
  auto* pen_columns = new QCheckBox("Also record the pen's orientation (azimuth, altitude) and its buttons");
  pen_columns->setObjectName("check_pen_columns");
  // Only the caption depends on this. When the device cannot be described, the general text stays
  // and the box remains usable, so the exception is dropped on purpose.
  try {
    if (!tablet::wintab::describe_device().orientation)
      pen_columns->setText("Also record the pen's buttons (this tablet reports no orientation)");
  } catch (const std::exception&) {
  }
  layout->addWidget(recording_caption);
  layout->addWidget(units_2000);
  layout->addWidget(pen_columns);
}

}  // namespace

// Runs once for each dialog object: pop_config_menu calls it only while the dialog has no layout,
// and f_btn_end_ssn supplies a new dialog. Targets must be loaded and a continued session's error
// types restored first, as both shape what is built here.
void MainWindow::build_config_window() {
  cfg_window_->setWindowTitle("Session configuration");
  // The choices scroll where the screen is too low for them (large
  // fonts, a laptop); OK stays in sight below them.
  auto* outer = new QVBoxLayout(cfg_window_);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("scroll_cfg");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // With no horizontal bar, content wider than the area would be cut off; fit_config_window
  // therefore adds the vertical bar's width when it has to scroll.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* folder_caption = new QLabel("Sound files folder (not mandatory):");
  auto* folder_button = new QPushButton("Choose folder with MP3 files");
  folder_button->setObjectName("btn_choose_sound_folder");
  // Push buttons in a QDialog are auto-default, so without this Enter could open the folder picker
  // instead of confirming with OK.
  folder_button->setAutoDefault(false);
  connect(folder_button, &QPushButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { pop_soundfiles_folder(); }));
  auto* chosen = new QLabel;
  chosen->setObjectName("label_chosen_folder");
  auto* completed_caption =
      new QLabel("Which trials should be considered as completed (and not displayed again by default)?");
  auto* only_ok = new QRadioButton("Only trials that were coded as 'OK'.");
  only_ok->setObjectName("radio_cyclic_on");
  // setChecked() emits no clicked signal, so showing this choice does not call set_errors_remain;
  // the session's own setting stands until the user clicks one of the two buttons.
  only_ok->setChecked(true);
  connect(only_ok, &QRadioButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { session_.set_errors_remain(true); }));
  auto* any_coded = new QRadioButton("Any trial that was presented and coded (including errors)");
  any_coded->setObjectName("radio_cyclic_off");
  connect(any_coded, &QRadioButton::clicked, this,
          glyphora::ui::guard(reporter(), [this] { session_.set_errors_remain(false); }));
  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(only_ok);
  choice_row->addStretch();
  choice_row->addWidget(any_coded);
  auto* errors_caption = new QLabel(
      "\nError tagging / rc codes: You can choose which types of errors will appear in the errors list. \nInsert "
      "Error types, divided by commas(',') or leave empty to use default error types");
  auto* error_types = new QLineEdit;
  error_types->setObjectName("lineedit_error_types");
  QStringList entries;
  // Types restored from a continued session are already in the list. They are joined as "Spelling,
  // Motor", which fill_combox_errors splits and trims back into the same names.
  for (int i = 0; i < combox_errors_->count(); ++i) entries << combox_errors_->itemText(i);
  if (!entries.isEmpty()) error_types->setText(entries.join(", "));
  error_types->setPlaceholderText("Spelling, Motor, Incomplete");
  auto* participant_caption = new QLabel("\nParticipant (kept in the session description; may stay empty):");
  auto* participant_form = participant_fields();
  auto* ok = new QPushButton("OK");
  ok->setObjectName("btn_cfg_ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, glyphora::ui::guard(reporter(), [this] { check_cfg_before_exit(); }));
  if (!session_.allow_sound_play()) {
    folder_button->setEnabled(false);
    folder_caption->setText("No 'sound_file_name' column in targets file. Sound playing is disabled");
  }
  layout->addWidget(folder_caption);
  layout->addWidget(folder_button);
  layout->addWidget(chosen);
  layout->addWidget(completed_caption);
  layout->addLayout(choice_row);
  layout->addWidget(errors_caption);
  layout->addWidget(error_types);
  layout->addWidget(participant_caption);
  layout->addLayout(participant_form);
  add_recording_choices(layout);
  // The scroll area takes ownership of the content, and with it of the widgets in its layouts.
  scroll->setWidget(content);
  outer->addWidget(scroll);
  outer->addWidget(ok);
}

// Tall enough for the choices where the screen allows, scrolling where it
// does not, and centred.
void MainWindow::fit_config_window() {
  if (auto* scroll = cfg_window_->findChild<QScrollArea*>("scroll_cfg")) {
    const QSize content = scroll->widget()->sizeHint();
    int height = content.height(), width = content.width();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const int ok_height = cfg_window_->findChild<QPushButton*>("btn_cfg_ok")->sizeHint().height();
      // Height left for the choices once the OK button and a margin of 100 pixels are taken off.
      // With 768 available and a button of 25, room is 643: content of 600 keeps its height,
      // content of 800 is cut to 643 and scrolls.
      const int room = screen->availableGeometry().height() - ok_height - 100;
      if (height > room) {
        // The lower bound keeps the area usable on a very low screen, where room could come out
        // tiny or negative.
        height = std::max(room, 100);
        width += scroll->verticalScrollBar()->sizeHint().width();
      }
    }
    scroll->setMinimumSize(width, height);
  }
  cfg_window_->setGeometry(100, 200, 100, 100);
  cfg_window_->setWindowModality(Qt::ApplicationModal);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred at the size its content will give it, not at the 100 by 100 it starts with.
    QRect frame(QPoint(0, 0), cfg_window_->sizeHint().expandedTo(cfg_window_->size()));
    // On an available area of 1920 by 1040 starting at the origin, a dialog of 600 by 700 lands
    // with its corner at about (660, 170).
    frame.moveCenter(screen->availableGeometry().center());
    cfg_window_->move(frame.topLeft());
  }
}

void MainWindow::pop_config_menu() {
  if (!cfg_window_->layout()) build_config_window();
  // Repeated at every opening, since the folder may have gained a description or the session may
  // have started since the dialog was last shown.
  show_fixed_choices();
  fit_config_window();
  glyphora::ui::prompter().exec_dialog(*cfg_window_);
  // Closed by its frame or Escape before any confirmation: the default error
  // types, never an empty list (an "Error" code would be written empty).
  if (combox_errors_->count() == 0)
    for (const QString& type : default_error_types) combox_errors_->addItem(type);
}

// Saves the whole list as it stands, so it has to run after fill_combox_errors has added the new
// types.
void MainWindow::remember_error_types() {
  const auto& folder = session_.results_folder();
  if (!folder) return;
  std::vector<std::string> types;
  for (int i = 0; i < combox_errors_->count(); ++i) types.push_back(combox_errors_->itemText(i).toStdString());
  try {
    save_error_types(*folder, types);
  } catch (const Error& e) {
    diag::out() << "Recorder: the error types were not kept for a continued session: " << e.what() << '\n';
  }
}

// Handles the OK button. A results folder that has disappeared keeps the dialog open, and nothing
// is changed or written. Error types are filled before they are saved.
void MainWindow::check_cfg_before_exit() {
  const auto& folder = session_.results_folder();
  if (!folder || !QFileInfo(QString::fromStdString(*folder)).isDir()) {
    glyphora::ui::prompter().message(this, "Configuration error", "Please choose another results folder", true);
    return;
  }
  fill_combox_errors();
  remember_error_types();
  // This hides the dialog, but the rest of the method still runs before control returns to whoever
  // opened it, so the targets copy and the description have been attempted by the time
  // pop_config_menu goes on.
  cfg_window_->accept();
  if (auto* label = cfg_window_->findChild<QLabel*>("label_chosen_folder")) label->setText("Path: ");
  create_dir_copy_targets();
  write_session_description();
  // Playing needs both a chosen sounds folder and targets that allow sound; with either one
  // lacking, sounds are switched off for the session.
  if (session_.sounds_folder() && session_.allow_sound_play()) {
    btn_play_->setEnabled(true);
  } else {
    session_.disable_sounds();
  }
}

// Having no folder and having a description that cannot be read give the same empty result, and
// callers then fall back on the dialog's choices. The reason is written to the console.
std::optional<rawsession::SessionDescription> MainWindow::folder_description() const {
  const auto& folder = session_.results_folder();
  if (!folder) return std::nullopt;
  try {
    return rawsession::read_description(*folder);
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    return std::nullopt;
  }
}

void MainWindow::show_fixed_choices() {
  // A continued session shows who writes and how it records as its
  // description keeps them; neither changes within a session.
  const auto kept = folder_description();
  // A started session locks the fields even if its description could not be written or read.
  const bool fixed = kept.has_value() || session_.started();
  auto line = [&](const char* name, const std::string& text) {
    if (auto* field = cfg_window_->findChild<QLineEdit*>(name)) {
      // Text is replaced only from a kept description. Without one, whatever the user typed
      // earlier stays when the dialog is opened again.
      if (kept) field->setText(QString::fromStdString(text));
      field->setEnabled(!fixed);
    }
  };
  const rawsession::Participant who = kept ? kept->participant : rawsession::Participant{};
  line("lineedit_participant_id", who.id);
  line("lineedit_participant_group", who.group);
  line("lineedit_participant_age", who.age);
  line("lineedit_participant_note", who.note);
  if (auto* hand = cfg_window_->findChild<QComboBox*>("combo_participant_handedness")) {
    if (kept) hand->setCurrentText(QString::fromStdString(who.handedness));
    hand->setEnabled(!fixed);
  }
  for (const char* name : {"check_units_2000", "check_pen_columns"})
    if (auto* box = cfg_window_->findChild<QCheckBox*>(name)) {
      // Name is a plain C string, so it is compared through std::string to compare characters, not
      // pointers. Kept positions of "2000 across" tick the first box; a non-empty list of pen
      // columns ticks the second.
      if (kept)
        box->setChecked(name == std::string("check_units_2000") ? kept->positions == "2000 across"
                                                                : !kept->pen_columns.empty());
      box->setEnabled(!fixed);
    }
}

// May throw when the device cannot be described; begin_session and session_description both call
// it inside a try block, and a new caller needs one as well.
TabletFormat MainWindow::chosen_tablet_format() const {
  // The folder's description first (a continued session records as it
  // began), then the dialog's choices.
  bool units_2000 = false, pen_columns = false;
  if (const auto kept = folder_description()) {
    units_2000 = kept->positions == "2000 across";
    pen_columns = !kept->pen_columns.empty();
  } else {
    // A check box that is not found leaves its choice at false, as if it were not ticked.
    if (const auto* box = cfg_window_->findChild<QCheckBox*>("check_units_2000")) units_2000 = box->isChecked();
    if (const auto* box = cfg_window_->findChild<QCheckBox*>("check_pen_columns")) pen_columns = box->isChecked();
  }
  return tablet_format(tablet::wintab::describe_device(), units_2000, pen_columns);
}

rawsession::SessionDescription MainWindow::session_description() const {
  rawsession::SessionDescription d;
  d.program = "GlyphoraRecorder " + version_text();
  auto text_of = [&](const char* name) {
    const auto* field = cfg_window_->findChild<QLineEdit*>(name);
    return field ? field->text().trimmed().toStdString() : std::string();
  };
  d.participant.id = text_of("lineedit_participant_id");
  d.participant.group = text_of("lineedit_participant_group");
  d.participant.age = text_of("lineedit_participant_age");
  d.participant.note = text_of("lineedit_participant_note");
  if (const auto* hand = cfg_window_->findChild<QComboBox*>("combo_participant_handedness"))
    d.participant.handedness = hand->currentText().toStdString();
  // The tablet as its driver describes it, and how its packets become the
  // file's samples.
  try {
    // For a new session this runs before the description file exists, so the format comes from the
    // check boxes; begin_session later reads the same choices back from the file. On failure the
    // program name and participant are still returned and written.
    describe_tablet(d, tablet::wintab::describe_device(), chosen_tablet_format());
  } catch (const std::exception& e) {
    diag::out() << "Recorder: the tablet could not be described: " << e.what() << '\n';
  }
  return d;
}

void MainWindow::write_session_description() {
  const auto& folder = session_.results_folder();
  if (!folder) return;
  // A continued session keeps the description it started with.
  if (files::is_regular_file(files::join(*folder, rawsession::description_file_name))) return;
  try {
    rawsession::write_description(*folder, session_description());
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    glyphora::ui::prompter().critical(
        this, "Warning! file access error",
        "Glyphora couldn't write the session description: " + QString::fromStdString(e.what()));
  }
}

// Only adds to the list: a name deleted from the field stays in combox_errors_ until the list is
// cleared. Matching is exact, so "motor" and "Motor" become two entries.
void MainWindow::fill_combox_errors() {
  const auto* field = cfg_window_->findChild<QLineEdit*>("lineedit_error_types");
  const QString text = field ? field->text() : QString();
  QStringList types;
  if (text.isEmpty()) {
    types = default_error_types;
  } else {
    // "Spelling, ,Motor " gives "Spelling" and "Motor". A field with only commas or blanks gives
    // no types at all; if the list is then still empty, pop_config_menu adds the defaults.
    for (const QString& piece : text.split(',')) {
      const QString type = piece.trimmed();
      if (!type.isEmpty()) types << type;
    }
  }
  // A second confirmation in a session adds only the types not yet listed.
  for (const QString& type : types)
    if (combox_errors_->findText(type, Qt::MatchExactly) < 0) combox_errors_->addItem(type);
}

void MainWindow::create_dir_copy_targets() {
  // In a continued session this path is the folder's own copy, because choose_targets_file loaded
  // the targets from there.
  if (!session_.targets_file()) return;
  const QFileInfo source(QString::fromStdString(*session_.targets_file()));
  const std::string path = source.absoluteFilePath().toStdString();
  try {
    // A CSV file is kept byte for byte; a workbook as the CSV of its table.
    session_.copy_targets([&] {
      // The suffix is compared in lower case, so "list.CSV" is copied as it is, while "list.xlsx"
      // is read as a table and written out as CSV. Reading happens inside the callable, so its
      // failures reach the same handler as those of the copying.
      return source.suffix().toLower() == "csv" ? files::read_file(path) : tables::csv_text(tables::read_table(path));
    });
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    glyphora::ui::prompter().critical(
        this, "Warning! file access error",
        "Glyphora couldn't copy the targets file into the results folder: " + QString::fromStdString(e.what()));
  }
}

// --- ending a session ---------------------------------------------------------------------

void MainWindow::f_btn_end_ssn() {
  if (!glyphora::ui::prompter().question_default_no(this, "Wait!", "Are you sure you want to end this session? \n"))
    return;
  // Taken before the error list is cleared and toggle_rb resets the coding buttons; afterwards the
  // code given to the current trial could no longer be read for session_.end().
  const std::string code = trial_code();
  clean_display();
  show_target_fields("", "");
  combox_targets_->clear();
  combox_errors_->clear();
  lbl_targetsfile_->setText("");
  setWindowTitle(title_);  // no longer names the ended session's targets file

  btn_next_->setEnabled(false);
  btn_prv_->setEnabled(false);
  btn_goto_->setEnabled(false);
  btn_reset_->setEnabled(false);
  menu_add_error_->setEnabled(false);
  sounds_settings_->setEnabled(false);
  btn_end_ssn_->setEnabled(false);
  btn_start_ssn_->setEnabled(true);
  btn_continue_ssn_->setEnabled(true);
  // Back to the state the window starts in: nothing to code or play.
  toggle_rb(false);
  btn_play_->setEnabled(false);

  cfg_window_->deleteLater();
  // The new dialog has no layout, so the next pop_config_menu builds it afresh and the last
  // participant's details and choices do not carry over. deleteLater() leaves the old one alive
  // until control is back in the event loop, in case it still has events pending.
  cfg_window_ = new QDialog(this);

  session_.end(code, rotation_angle_);
  // Comes after end(), so that the figures shown are those of the session's state once it has
  // ended.
  show_stats();
}

// --- online help --------------------------------------------------------------------------

void MainWindow::f_menu_online_help() {
  // The address goes into a quoted attribute of rich text, where an unescaped quote would cut it
  // short and an ampersand could be read as the start of an entity. It is read from the settings
  // at each call, so a changed address needs no restart.
  const QString url = recorder_settings().online_help_url.toHtmlEscaped();
  glyphora::ui::prompter().message(this, "Online help",
                                   "<a href=\"" + url + "\">Press here to visit Glyphora Recorder website</a>");
}

}  // namespace glyphora::recording::ui
