// Starting, configuring, continuing and ending a recording session.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "recorder/results.hpp"
#include "recorder/table_reader.hpp"
#include "recorder/targets.hpp"
#include "recorder/ui/recorder.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recorder {

namespace {

// Carries a recording session from start to end: a targets file and a results folder are chosen,
// the configuration dialog runs, the buttons switch over and the first target is read. Continuing
// takes the folder first, because the targets then come from the copy kept in it, and rebuilds the
// trials by matching the rows of the trials CSV to those targets. The steps share members such as
// targets, results_folder_path and combox_errors, and reset_session saves the files before it
// empties them. File errors caught here are logged and become a message or a false result, so the
// calling loops can ask again.
const QStringList default_error_types = {"Spelling", "Motor", "Incomplete"};

// Yes sends the calling loop back to the folder dialog, no makes it return false. A cancelled
// folder dialog leads here as well.
bool try_another_folder(QWidget* parent) {
  return glyphora::ui::prompter().question(
      parent, "Error",
      "The chosen folder is not valid, or doesn't have write permissions \nwould you like to try another folder?");
}

// The execute permission counts because on Unix-like systems a directory needs it before the files
// inside can be reached. A path that does not exist already fails isDir().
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
  // The && keeps the folder dialog closed when no targets were loaded. If either choice is given
  // up, the whole block is skipped.
  if (choose_targets_file(false) && pop_folder_selector(false)) {
    pop_config_menu();
    // A session whose dialog was closed without OK still needs the copies of
    // its targets file: continuing it later reads them.
    if (!QFileInfo::exists(results_file("Original_targets_file_copy.csv"))) create_dir_copy_targets();
    // Taken after the dialog has closed, so the time spent configuring does not count as session
    // time.
    session_start_time = now_seconds();
    session_started = true;
    toggle_buttons(true);
    menu_add_error->setEnabled(true);
    btn_end_ssn->setEnabled(true);
    // Starting and continuing stay disabled while a session runs, so that no second one is loaded
    // over it; reset_session enables them again.
    btn_start_ssn->setEnabled(false);
    btn_continue_ssn->setEnabled(false);
    stats_reset();
    stats_update();
    read_next_target();
  }
  play_beep();
}

// Puts a new player into sound_player and leaves it there after the beep. Failures arrive in two
// ways, as exceptions from load() or play() and through on_error; both are logged and shown, and
// the caller carries on.
void MainWindow::play_beep() {
  sound_player = make_sound_player();
  const QString beep = package_folder() + "/sounds/beep_sound.mp3";
  // Set before load(), so that an error reported while loading already finds its handler.
  sound_player->on_error = [this](const QString& error) {
    diag::out() << "error" << error.toStdString() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file. (ERR-SND-BEEP-2)");
  };
  try {
    sound_player->load(beep);
    sound_player->play();
  } catch (const SoundArgumentError& e) {
    diag::out() << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to access internal sound file (ERR-SND-BEEP-1).");
  } catch (const SoundPlayerError& e) {
    diag::out() << "error" << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file. (ERR-SND-BEEP-2)");
  }
}

// Loops until one folder yields both its targets copy and its trials. Giving up the folder choice
// ends the attempt, giving up the targets file leads back to the folder choice, and an unreadable
// trials file asks first. The session flag and the start and end buttons change only after the
// break.
void MainWindow::f_btn_continue_ssn() {
  clean_display();
  show_info_msg("Continuing an existing session", "Choose the an existing results folder");
  for (;;) {
    // The order matters: choose_targets_file(true) builds its path from results_folder_path, and
    // load_trials_csv matches its rows against the targets loaded just before.
    if (!pop_folder_selector(true)) return;
    if (!choose_targets_file(true)) continue;
    if (load_trials_csv()) break;
    if (!glyphora::ui::prompter().question(this, "Error",
                                           QString("Couldn't load %1\nWould you like to try another folder?")
                                               .arg(QString::fromStdString(std::string(trials_csv_filename)))))
      return;
  }
  session_start_time = now_seconds();
  pop_config_menu();
  session_started = true;
  toggle_buttons(true);
  menu_add_error->setEnabled(true);
  btn_end_ssn->setEnabled(true);
  btn_start_ssn->setEnabled(false);
  btn_continue_ssn->setEnabled(false);
  stats_reset();
  stats_update();
  // No beep is played on this path, so the player that play_beep would have made is created here.
  sound_player = make_sound_player();
  read_next_target();
}

// --- the targets file -------------------------------------------------------------------

bool MainWindow::choose_targets_file(bool continue_session) {
  // A cancelled dialog, an empty path and a file that load_targets refuses all end in the same
  // question, and no is the way out of the loop.
  for (;;) {
    std::optional<QString> path;
    if (!continue_session) {
      path = glyphora::ui::prompter().open_file(this, "Choose Targets file", user_documents_folder(),
                                                "XLSX files (*.xlsx);;XLS files (*.xls);;CSV files (*.csv);;");
    } else if (results_folder_path) {
      // The copy in the results folder is read, not the file first chosen, so the targets still
      // fit the recorded trials if that file has since been moved or edited.
      path = *results_folder_path + "/Original_targets_file_copy.csv";
    }
    if (path && !path->isEmpty() && load_targets(*path)) {
      lbl_targetsfile->setText("<strong> Current targets file Path: </strong><div align=left>" + *path + "</div>");
      setWindowTitle(title + "   " + QFileInfo(*path).fileName());
      return true;
    }
    if (!glyphora::ui::prompter().question(
            this, "Error", "Load targets file in order to start the session \nwould you like to try another file?"))
      return false;
  }
}

// Every check comes before the first member is assigned, so a refused file leaves targets,
// combox_targets and allow_sound_play as they were. Failures come either as an exception or as
// loaded.error, a pair of title and text for the warning.
bool MainWindow::load_targets(const QString& targets_file_path) {
  LoadedTargets loaded;
  try {
    // The qualifier is needed: inside the class the bare name would find this method and not the
    // namespace function.
    loaded = recorder::load_targets(targets_file_path.toStdString());
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    _warning("Couldn't read targets file", QString::fromStdString(e.what()));
    return false;
  }
  if (loaded.error) {
    _warning(QString::fromStdString(loaded.error->first), QString::fromStdString(loaded.error->second));
    return false;
  }
  // A target's identifier becomes part of its trajectory files' names: it
  // must not lead outside the results folder.
  for (std::size_t i = 0; i < loaded.targets->size(); ++i) {
    const std::string& id = (*loaded.targets)[i].id;
    // The identifier is tested inside a sample file name, the way it will be used. An id of a/b
    // would give trajectory_trial_1_target_a/b.csv, which points into another folder and is
    // refused.
    if (!files::is_plain_file_name(format("trajectory_trial_1_target_{}.csv", id))) {
      // i counts from 0, so the first target is reported as target 1 in row 2, with row 1 left for
      // the column names.
      _warning("Wrong targets file format",
               QString::fromStdString(format("{}, target {} (row {}): the target_id \"{}\" cannot be part of a file "
                                             "name (it holds a folder separator)",
                                             targets_file_path.toStdString(), i + 1, i + 2, id)));
      return false;
    }
  }
  // loaded.targets is moved from here on, which is why the loop below reads the member.
  targets = std::move(*loaded.targets);
  combox_targets->clear();
  // Entries follow the order of targets, so an index in the combo box is also an index into
  // targets. Id 12 with the value cat is listed as 12-cat.
  for (const Target& t : targets) combox_targets->addItem(QString::fromStdString(t.id + "-" + t.value));
  targets_file_name = QFileInfo(targets_file_path).absoluteFilePath();
  allow_sound_play = *loaded.has_sound_column;
  return true;
}

// --- folders -------------------------------------------------------------------------------

bool MainWindow::pop_folder_selector(bool continue_session) {
  // results_folder_path is assigned only for a usable folder; giving up leaves its earlier value
  // in place.
  for (;;) {
    const auto chosen = glyphora::ui::prompter().existing_directory("Select results directory", user_documents_folder(), this);
    if (chosen && !chosen->isEmpty()) {
      const QString dir = QDir::toNativeSeparators(*chosen);
      const bool usable = usable_folder(dir);
      // Hidden and System make a folder with nothing but hidden files count as filled, and
      // NoDotAndDotDot leaves out the two entries that directories list for themselves. This is a
      // warning and no refusal: a usable folder is still accepted below.
      if (!continue_session && QDir(dir).exists() && !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        QString text = "Warning, The chosen folder is not empty \n ";
        const QFileInfo index(dir + "/" + QString::fromStdString(std::string(trials_csv_filename)));
        if (index.exists() && index.isWritable())
          text += QString("It already contains a '%1' file from an older session\n")
                      .arg(QString::fromStdString(std::string(trials_csv_filename)));
        text += "Please make sure no old session files are stored in this folder \notherwise, use 'continue session' "
                "option instead";
        glyphora::ui::prompter().warning(this, "Folder is not empty", text);
      }
      if (usable) {
        results_folder_path = dir;
        return true;
      }
    }
    if (!try_another_folder(this)) return false;
  }
}

bool MainWindow::pop_soundfiles_folder() {
  for (;;) {
    const auto chosen =
        glyphora::ui::prompter().existing_directory("Select sound files directory", user_documents_folder(), cfg_window);
    // Unlike the results folder, a sound folder may hold files already, so no warning about its
    // contents is given.
    if (chosen && !chosen->isEmpty() && usable_folder(*chosen)) {
      sounds_folder_path = QDir::toNativeSeparators(*chosen);
      if (auto* label = cfg_window->findChild<QLabel*>("label_chosen_folder")) label->setText(*sounds_folder_path);
      return true;
    }
    if (!try_another_folder(this)) return false;
  }
}

// --- the configuration dialog ------------------------------------------------------------

void MainWindow::pop_config_menu() {
  // The widgets are built once for each dialog object. A second call finds the layout and shows
  // the dialog with its earlier entries, while reset_session puts in an empty dialog that gets
  // built anew.
  if (!cfg_window->layout()) {
    cfg_window->setWindowTitle("Session configuration");
    auto* layout = new QVBoxLayout(cfg_window);
    auto* folder_caption = new QLabel("Sound files folder (not mandatory):");
    auto* folder_button = new QPushButton("Choose folder with MP3 files");
    folder_button->setObjectName("btn_choose_sound_folder");
    // Push buttons in a dialog are auto-default unless told otherwise; with that, Enter could open
    // the folder choice instead of confirming.
    folder_button->setAutoDefault(false);
    connect(folder_button, &QPushButton::clicked, this, &MainWindow::pop_soundfiles_folder);
    auto* chosen = new QLabel;
    // Object names are the only link to the methods that look widgets up with findChild, such as
    // pop_soundfiles_folder and fill_combox_errors. A name changed here but not there compiles and
    // simply finds nothing.
    chosen->setObjectName("label_chosen_folder");
    auto* completed_caption =
        new QLabel("Which trials should be considered as completed (and not displayed again by default)?");
    auto* only_ok = new QRadioButton("Only trials that were coded as 'OK'.");
    only_ok->setObjectName("radio_cyclic_on");
    // setChecked emits no clicked signal, so cyclic_remaining_targets has to be true beforehand;
    // reset_session sees to that between sessions.
    only_ok->setChecked(true);
    connect(only_ok, &QRadioButton::clicked, this, &MainWindow::cfg_set_cyclic_targets_on);
    auto* any_coded = new QRadioButton("Any trial that was presented and coded (including errors)");
    any_coded->setObjectName("radio_cyclic_off");
    connect(any_coded, &QRadioButton::clicked, this, &MainWindow::cfg_set_cyclic_targets_off);
    auto* choice_row = new QHBoxLayout;
    choice_row->addWidget(only_ok);
    choice_row->addStretch();
    choice_row->addWidget(any_coded);
    auto* errors_caption = new QLabel(
        "\nError tagging / rc codes: You can choose which types of errors will appear in the errors list. \nInsert "
        "Error types, divided by commas(',') or leave empty to use default error types");
    auto* error_types = new QLineEdit;
    error_types->setObjectName("lineedit_error_types");
    // Types already listed are offered for editing: Spelling and Motor appear as "Spelling,
    // Motor", which fill_combox_errors splits and trims back into the same two.
    QStringList entries;
    for (int i = 0; i < combox_errors->count(); ++i) entries << combox_errors->itemText(i);
    if (!entries.isEmpty()) error_types->setText(entries.join(", "));
    error_types->setPlaceholderText("Spelling, Motor, Incomplete");
    auto* ok = new QPushButton("OK");
    ok->setObjectName("btn_cfg_ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &MainWindow::check_cfg_before_exit);
    // allow_sound_play comes from load_targets, so the targets have to be loaded before the dialog
    // is built.
    if (!allow_sound_play) {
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
    layout->addWidget(ok);
  }
  cfg_window->setGeometry(100, 200, 100, 100);
  cfg_window->setWindowModality(Qt::ApplicationModal);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred at the size its content will give it, not at the 100 by 100 it starts with.
    QRect frame(QPoint(0, 0), cfg_window->sizeHint().expandedTo(cfg_window->size()));
    // expandedTo takes the larger value in each direction. A hint of 600 by 400 against the 100 by
    // 100 window gives 600 by 400, and on a free area of 1920 by 1080 the dialog starts near (660,
    // 340).
    frame.moveCenter(screen->availableGeometry().center());
    cfg_window->move(frame.topLeft());
  }
  // The outcome is not looked at here: the callers go on whether the dialog was confirmed or just
  // closed.
  glyphora::ui::prompter().exec_dialog(*cfg_window);
}

// Takes effect at the click and not at OK, so the choice holds even if the dialog is then closed
// by its frame.
void MainWindow::cfg_set_cyclic_targets_on() { cyclic_remaining_targets = true; }

void MainWindow::cfg_set_cyclic_targets_off() { cyclic_remaining_targets = false; }

// Does the work of the OK button. If the results folder is unset or has disappeared since it was
// chosen, it returns before accept() and the dialog stays open.
void MainWindow::check_cfg_before_exit() {
  if (!results_folder_path || !QFileInfo(*results_folder_path).isDir()) {
    glyphora::ui::prompter().message(this, "Configuration error", "Please choose another results folder", true);
    return;
  }
  fill_combox_errors();
  // accept() hides the dialog but does not destroy it, so its label can still be found below, and
  // the remaining steps finish before the dialog's event loop returns.
  cfg_window->accept();
  if (auto* label = cfg_window->findChild<QLabel*>("label_chosen_folder")) label->setText("Path: ");
  create_dir_copy_targets();
  if (sounds_folder_path && allow_sound_play) {
    btn_play->setEnabled(true);
  } else {
    // Without a sound folder, sound stays off until load_targets sets the flag again.
    allow_sound_play = false;
  }
}

// Splits the field at commas, trims the pieces and drops empty ones: "Motor, , Tilt" gives Motor
// and Tilt. A type typed twice is added once, since the second finds the first already listed.
void MainWindow::fill_combox_errors() {
  const auto* field = cfg_window->findChild<QLineEdit*>("lineedit_error_types");
  const QString text = field ? field->text() : QString();
  QStringList types;
  if (text.isEmpty()) {
    types = default_error_types;
  } else {
    for (const QString& piece : text.split(',')) {
      const QString type = piece.trimmed();
      if (!type.isEmpty()) types << type;
    }
  }
  // A second confirmation in a session adds only the types not yet listed.
  for (const QString& type : types)
    if (combox_errors->findText(type, Qt::MatchExactly) < 0) combox_errors->addItem(type);
}

// remaining_targets.csv marks a folder as already set up. If it exists neither copy is touched,
// which keeps the progress of a continued session; otherwise both copies begin with the same
// content.
void MainWindow::create_dir_copy_targets() {
  if (!results_folder_path || !targets_file_name) return;
  const QString remaining = results_file("remaining_targets.csv");
  const QString original = results_file("Original_targets_file_copy.csv");
  if (QFileInfo::exists(remaining)) {
    diag::out() << "Recorder: Remaining_targets.csv file exists. Assuming this is a restored session" << '\n';
    return;
  }
  const QFileInfo source(*targets_file_name);
  // In a continued session the source is Original_targets_file_copy.csv itself. Comparing
  // canonical paths detects that even through links, and the file is then not written over itself.
  auto same_file = [&](const QString& target) {
    const QFileInfo t(target);
    return t.exists() && t.canonicalFilePath() == source.canonicalFilePath();
  };
  try {
    if (source.suffix().toLower() == "csv") {
      // The bytes are copied as they are, so encoding and quoting survive. Other formats are
      // parsed and written out as CSV, the form in which a continued session reads them.
      const std::string bytes = files::read_file(source.absoluteFilePath().toStdString());
      for (const QString& copy : {original, remaining})
        if (!same_file(copy)) files::replace_file(copy.toStdString(), bytes);
    } else {
      const tables::Table table = tables::read_table(source.absoluteFilePath().toStdString());
      for (const QString& copy : {remaining, original})
        if (!same_file(copy)) tables::write_csv(table, copy.toStdString());
    }
  } catch (const std::exception& e) {
    diag::out() << e.what() << '\n';
    glyphora::ui::prompter().critical(this, "Warning! file access error",
                                      "Glyphora couldn't copy the targets file into the results folder: " +
                                          QString::fromStdString(e.what()));
  }
}

// --- restoring an earlier session's trials ---------------------------------------------------

bool MainWindow::load_trials_csv() {
  const std::string path = results_file(std::string(trials_csv_filename).c_str()).toStdString();
  diag::out() << path << '\n';
  // Just the trial id is held as a number, because the next free id is computed from it; the other
  // cells stay text until make_trial.
  struct Row {
    long long trial_id;
    std::string target_id, target, rc, time_in_session, date, traj_file_name, time_in_day, sound_file_length;
  };
  std::vector<Row> rows;
  // All rows are read before any member changes, so a file that fails halfway leaves the trials
  // and the id counter alone.
  try {
    if (!files::is_regular_file(path)) throw Error("No such file: " + path);
    csv::Reader reader = csv::Reader::from_file(path, csv::Decoding::strict);
    utils::validate_csv_format(path, reader, trials_csv_columns);
    csv::Row r;
    while (reader.next(r)) {
      const std::string location = format("line {:} in {:}", r.line_num(), path);
      auto cell = [&](std::string_view name) { return std::string(r.get(name).value_or("")); };
      rows.push_back({*utils::parse_int("trial_id", r.get("trial_id"), location), cell("target_id"), cell("target"),
                      cell("rc"), cell("time_in_session"), cell("date"), cell("traj_file_name"), cell("time_in_day"),
                      cell("sound_file_length")});
    }
  } catch (const Error& e) {
    diag::out() << e.what() << '\n';
    return false;
  }

  // New trials continue after the highest id, whatever the order of the rows: ids 3, 7 and 5 make
  // the next one 8, and a file without rows starts at 1.
  long long largest = 0;
  for (const Row& row : rows) largest = std::max(largest, row.trial_id);
  trial_unique_id = rows.empty() ? 1 : largest + 1;

  // Every row goes to exactly one target: the first with the same identifier
  // and text, else the first with the same text; rows that match no target
  // are kept aside and written back with every save.
  std::vector<std::vector<const Row*>> rows_of(targets.size());
  unmatched_trials.clear();
  auto make_trial = [](const Row& row, const std::string& id, const std::string& value) {
    const auto seconds = numformat::parse_decimal(row.time_in_session);
    Trial trial(row.trial_id, id, value, row.rc, seconds.value_or(0.0), row.traj_file_name, row.date, row.time_in_day,
                numformat::parse_decimal(row.sound_file_length));
    // The original text is kept beside the parsed number. A time that cannot be parsed counts as
    // 0.0, yet its cell is not lost.
    trial.time_in_session_cell = row.time_in_session;
    trial.sound_file_length_cell = row.sound_file_length;
    return trial;
  };
  for (const Row& row : rows) {
    std::optional<std::size_t> owner;
    // Both loops stop at the first hit. With targets 3-cat and 7-cat, a row with id 7 and text cat
    // goes to the second; with id 9 it fails here, and the loop below gives it to the first.
    for (std::size_t i = 0; i < targets.size() && !owner; ++i)
      if (targets[i].value == row.target && targets[i].id == row.target_id) owner = i;
    for (std::size_t i = 0; i < targets.size() && !owner; ++i)
      if (targets[i].value == row.target) owner = i;
    if (owner) {
      // Points into rows, which must not grow or be reordered from here on.
      rows_of[*owner].push_back(&row);
    } else {
      diag::out() << "Recorder: trial " << row.trial_id << " of target \"" << row.target
                  << "\" matches no target; it is kept in " << trials_csv_filename << '\n';
      unmatched_trials.push_back(make_trial(row, row.target_id, row.target));
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    target.trials.clear();
    if (rows_of[i].empty()) continue;
    bool any_ok = false;
    for (const Row* row : rows_of[i]) {
      any_ok = any_ok || row->rc == "OK";
      // The trial takes the id and value of the target and not those of the row, so a row matched
      // by its text alone is filed under the target's own id.
      target.trials.push_back(make_trial(*row, target.id, target.value));
    }
    // One OK outweighs every other code, else the last row decides: Motor, OK, Spelling gives OK,
    // while Motor, Spelling gives Spelling.
    target.rc_code = any_ok ? "OK" : rows_of[i].back()->rc;
  }
  return true;
}

// --- ending a session ---------------------------------------------------------------------

void MainWindow::f_btn_end_ssn() {
  if (!glyphora::ui::prompter().question_default_no(this, "Wait!", "Are you sure you want to end this session? \n"))
    return;
  reset_session();
}

void MainWindow::reset_session() {
  // An open trial is closed first, while its target and the results folder are still set.
  if (trial_started) close_current_trial();
  set_recording_off();
  session_started = false;

  update_target_textfields("", "");
  combox_targets->clear();
  combox_errors->clear();
  lbl_targetsfile->setText("");

  btn_next->setEnabled(false);
  btn_prv->setEnabled(false);
  btn_goto->setEnabled(false);
  btn_reset->setEnabled(false);
  menu_add_error->setEnabled(false);
  btn_end_ssn->setEnabled(false);
  btn_start_ssn->setEnabled(true);
  btn_continue_ssn->setEnabled(true);
  // Back to the state the window starts in: nothing to code or play.
  toggle_rb(false);
  btn_play->setEnabled(false);

  // deleteLater waits for the event loop, so events still pending for the old dialog do no harm.
  // The new one has no layout, which makes pop_config_menu build it for the next session.
  cfg_window->deleteLater();
  cfg_window = new QDialog(this);

  // Both saves have to come before targets, unmatched_trials and results_folder_path are emptied
  // below, or the session's data would be gone before it was written.
  save_remaining_targets_file();
  save_trials_file();

  targets.clear();
  unmatched_trials.clear();
  stats_update();
  targets_file_name.reset();
  current_active_trajectory.reset();
  results_folder_path.reset();
  trial_unique_id = 1;
  // -1 means that no target is current, since 0 is already the first one.
  curr_target_index = -1;
  stats.clear();
  trial_started = false;
  skip_ok_targets = false;
  // Agrees with the radio button that pop_config_menu checks in a new dialog.
  cyclic_remaining_targets = true;
}

// --- online help --------------------------------------------------------------------------

void MainWindow::f_menu_online_help() {
  // Escaping turns quotes and ampersands into entities, so the address cannot end the href
  // attribute early.
  const QString url = recorder_settings().online_help_url.toHtmlEscaped();
  glyphora::ui::prompter().message(
      this, "Online help", "<a href=\"" + url + "\">Press here to visit Glyphora Recorder website</a>");
}

}  // namespace glyphora::recorder
