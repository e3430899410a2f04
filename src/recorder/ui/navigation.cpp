// Moving between targets, recording a trial again, playing a target's sound
// and adding error types.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "recorder/ui/recorder.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recorder {

// Makes a target current: curr_target_index, both text fields and allow_sound_play change together
// here. The index must be within targets, as it is used unchecked; the callers keep it in range.
void MainWindow::show_target(int index) {
  curr_target_index = index;
  const Target& t = targets[static_cast<std::size_t>(index)];
  update_target_textfields(QString::fromStdString(t.value), QString::fromStdString(t.id));
  allow_sound_play = t.has_sound();
}

// Closes the trial before moving, because close_current_trial writes to the current target and
// reads the radio buttons for its code. Calling toggle_rb(false) or a read function first would
// lose the code or credit the trial to the wrong target. The save to disk follows inside the read
// function, since recording_on is still true.
void MainWindow::f_btn_next() {
  clean_display();
  if (trial_started) close_current_trial();
  trial_started = false;
  toggle_rb(false);
  if (skip_ok_targets) {
    read_next_error_target();
  } else {
    read_next_target();
  }
  // allow_sound_play now belongs to the target just shown, so this must come after the move.
  if (allow_sound_play) btn_play->setEnabled(true);
}

void MainWindow::f_btn_prv() {
  clean_display();
  if (trial_started) close_current_trial();
  trial_started = false;
  toggle_rb(false);
  if (skip_ok_targets) {
    read_next_error_target(true);
  } else {
    read_prev_target();
  }
  if (allow_sound_play) btn_play->setEnabled(true);
}

void MainWindow::f_btn_goto() {
  const QString entry = combox_targets->currentText();
  // An entry such as "12-word" gives "12". Without a "-", indexOf returns -1 and left(-1) returns
  // the whole entry.
  const std::string id = entry.left(entry.indexOf('-')).toStdString();
  clean_display();
  if (trial_started) close_current_trial();
  trial_started = false;
  toggle_rb(false);
  int index = -1;
  for (std::size_t i = 0; i < targets.size() && index < 0; ++i)
    if (targets[i].id == id) index = static_cast<int>(i);
  // An identifier that itself holds "-" is cut short above; the entries are
  // in target order, so the entry's own position names its target.
  if (index < 0 && combox_targets->currentIndex() < static_cast<int>(targets.size()))
    index = combox_targets->currentIndex();
  if (index >= 0) {
    // from_goto lets the jump go to any index, backwards or to the current target too.
    read_next_target(true, index);
  } else if (recording_on) {
    // With no target to go to, the trial just closed still has to be saved, which the read
    // functions would otherwise have done.
    save_trial_record_off();
  }
  if (allow_sound_play) btn_play->setEnabled(true);
}

void MainWindow::read_next_target(bool from_goto, int goto_index) {
  if (recording_on) save_trial_record_off();
  const int last = static_cast<int>(targets.size()) - 1;
  // Before the first target curr_target_index is -1, so the next one is 0. With five targets, last
  // is 4 and the end is reached when 4 is current.
  if (curr_target_index < last || from_goto) {
    show_target(from_goto ? goto_index : curr_target_index + 1);
  } else if (cyclic_remaining_targets) {
    // From here on next and prev use the error search, so targets already marked OK are passed
    // over.
    skip_ok_targets = true;
    read_next_error_target();
  } else {
    show_info_msg("End of targets",
                  "Reached the end of the targets file.\nClick \"exit\" to finish, or go back using the \"prev\" or "
                  "\"goto\" buttons");
    update_target_textfields("*End of targets*", "");
  }
}

void MainWindow::read_prev_target() {
  if (recording_on) save_trial_record_off();
  // There is no wrap here: at the first target the display stays as it is.
  if (curr_target_index > 0) show_target(curr_target_index - 1);
}

void MainWindow::read_next_error_target(bool read_backwards) {
  if (recording_on) save_trial_record_off();
  const int n = static_cast<int>(targets.size());
  // Looks at each target once, the current one last, so a sole target that is not OK is shown
  // again. A target without a code counts as not OK.
  for (int k = 1; k <= n; ++k) {
    const int step = read_backwards ? -k : k;
    // The second "+ n" is needed because % keeps the sign in C++: with n = 5, index 0 and step -1,
    // -1 % 5 is -1, and (-1 + 5) % 5 gives 4.
    const int index = ((curr_target_index + step) % n + n) % n;
    if (targets[static_cast<std::size_t>(index)].rc_code != "OK") {
      show_target(index);
      return;
    }
  }
  show_info_msg("End of targets", "All the targets has been marked as OK. For target navigation, use \"goto\"");
  update_target_textfields("All targets marked OK", "");
}

void MainWindow::f_btn_reset() {
  if (!glyphora::ui::prompter().question_default_no(
          this, "Reset current Target", "This action will also delete the current trajectory file\n Press yes to confirm"))
    return;
  if (!current_active_trajectory) return;
  const std::string file = current_active_trajectory->full_path();
  diag::out() << "Glyphora: trajectory file deleted, " << file << '\n';
  std::error_code ec;
  // A file that is already gone sets no error, so the reset goes on.
  std::filesystem::remove(file, ec);
  if (ec) {
    // Recording again into a file that still holds the first attempt would
    // mix the two; the trial goes on as it was.
    glyphora::ui::prompter().critical(this, "Reset current Target",
                                      QString::fromStdString("Glyphora couldn't delete the trajectory file " + file +
                                                             " (" + ec.message() + "). The trial was not reset."));
    return;
  }
  try {
    // The trial number has not changed, so the same file name is used again.
    set_recording_on();
  } catch (const Error& e) {
    diag::out() << e.what() << '\n';
  }
  if (allow_sound_play) btn_play->setEnabled(true);
  // Must follow set_recording_on, which replaces the Trajectory object; a reset done earlier would
  // be lost with the old one.
  if (current_active_trajectory) current_active_trajectory->reset_start_time();
}

void MainWindow::f_btn_play() {
  auto& out = diag::out();
  out << "play" << '\n';
  btn_play->setEnabled(false);
  Target* target = current_target();
  if (!target) return;
  // The name comes from the targets file: it must name a file of the sound
  // folder, nothing outside it.
  if (!sounds_folder_path || !files::is_plain_file_name(target->sound_file_name)) {
    show_info_msg("Error!", "Error when trying to access sound file.");
    return;
  }
  const QString sound_file = QDir(*sounds_folder_path).absoluteFilePath(QString::fromStdString(target->sound_file_name));
  out << "soundfile " << sound_file.toStdString() << '\n';
  // Created at the first play and then kept for later ones.
  if (!sound_player) sound_player = make_sound_player();
  sound_player->on_error = [this](const QString& error) {
    diag::out() << "error" << error.toStdString() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file.");
  };
  try {
    // Loaded before the trial starts, so a sound that cannot be loaded leaves no trial begun.
    sound_player->load(sound_file);
  } catch (const SoundArgumentError& e) {
    out << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to access sound file.");
    return;
  } catch (const SoundPlayerError& e) {
    out << "error" << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file.");
    return;
  }
  try {
    // Started just before the sound, so the pen samples written while it plays belong to the
    // trial.
    start_trial();
  } catch (const Error& e) {
    out << e.what() << '\n';
  }
  try {
    sound_player->play();
  } catch (const SoundPlayerError& e) {
    out << "error" << e.what() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file.");
  }
  if (const auto length = mp3_length_seconds(sound_file.toStdString())) {
    // close_current_trial copies this length into the trial's record; if it cannot be read, the
    // former value stays.
    target->sound_file_length = numformat::round_to(*length, 2);
  } else {
    out << "Could not read the length of " << sound_file.toStdString() << '\n';
  }
}

void MainWindow::f_menu_add_error() {
  const auto text = glyphora::ui::prompter().get_text(
      this, "Insert new error type", "Type the new error and press OK \nThe new error will be added to the list", "");
  // Cancelling gives no text and adds nothing. The entry's text becomes the trial's code when the
  // error button is checked.
  if (text) combox_errors->addItem(text->trimmed());
}

}  // namespace glyphora::recorder
