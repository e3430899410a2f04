// Moving between targets, recording a trial again, playing a target's sound
// and adding error types: each turns into a call on the session, and the
// window shows what comes back.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "recording/ui/recorder.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recording::ui {

// The statistics follow `saved` alone, whatever the move leads to: a trial can be closed and saved
// even when no target is shown afterwards.
void MainWindow::show_move(const Move& move) {
  if (move.saved) show_stats();
  switch (move.shows) {
    case Move::Shows::nothing:
      break;
    case Move::Shows::target: {
      // The dereference relies on the session having a current target whenever it answers
      // Shows::target.
      const Target& t = *session_.current_target();
      show_target_fields(QString::fromStdString(t.value), QString::fromStdString(t.id));
      break;
    }
    case Move::Shows::end_of_targets:
      show_info_msg("End of targets",
                    "Reached the end of the targets file.\nClick \"exit\" to finish, or go back using the \"prev\" or "
                    "\"goto\" buttons");
      show_target_fields("*End of targets*", "");
      break;
    case Move::Shows::all_ok:
      show_info_msg("End of targets", "All the targets has been marked as OK. For target navigation, use \"goto\"");
      show_target_fields("All targets marked OK", "");
      break;
  }
}

void MainWindow::f_btn_next() {
  clean_display();
  // The code must be read before toggle_rb(false), which unchecks both radio buttons: after it
  // trial_code() would give "noValue", and a trial coded "OK" would be closed without its code.
  const std::string code = trial_code();
  toggle_rb(false);
  show_move(session_.next(code, rotation_angle_));
  // f_btn_play disables the button at each press, so a move has to enable it again for the target
  // now shown.
  if (session_.allow_sound_play()) btn_play_->setEnabled(true);
}

void MainWindow::f_btn_prv() {
  clean_display();
  const std::string code = trial_code();
  toggle_rb(false);
  show_move(session_.previous(code, rotation_angle_));
  if (session_.allow_sound_play()) btn_play_->setEnabled(true);
}

void MainWindow::f_btn_goto() {
  const QString entry = combox_targets_->currentText();
  // An entry "12-house" gives "12". Without a "-", indexOf returns -1 and left(-1) keeps the whole
  // entry.
  const std::string id = entry.left(entry.indexOf('-')).toStdString();
  clean_display();
  const std::string code = trial_code();
  toggle_rb(false);
  // An identifier that itself holds "-" is cut short above; the entries are
  // in target order, so the entry's own position names its target.
  show_move(session_.go_to(id, combox_targets_->currentIndex(), code, rotation_angle_));
  if (session_.allow_sound_play()) btn_play_->setEnabled(true);
}

void MainWindow::f_btn_reset() {
  if (!glyphora::ui::prompter().question_default_no(
          this, "Reset current Target", "This action will also delete the current trajectory file\n Press yes to confirm"))
    return;
  try {
    // With no trial file to delete, the controls and the drawing stay as they are.
    if (!session_.reset_trial()) return;
  } catch (const Error& e) {
    glyphora::ui::prompter().critical(this, "Reset current Target", QString::fromStdString(e.what()));
    // The trial goes on as it was when its file cannot be deleted, so its drawing must not be
    // cleared here.
    return;
  }
  show_recording_controls();
  if (session_.allow_sound_play()) btn_play_->setEnabled(true);
}

void MainWindow::f_btn_play() {
  auto& out = diag::out();
  out << "play" << '\n';
  // Disabled before anything can fail: the early returns below leave it disabled too, until a move
  // or a reset enables it again.
  btn_play_->setEnabled(false);
  const Target* target = session_.current_target();
  if (!target) return;
  // The name comes from the targets file: it must name a file of the sound
  // folder, nothing outside it.
  const auto& sounds_folder = session_.sounds_folder();
  if (!sounds_folder || !files::is_plain_file_name(target->sound_file_name)) {
    show_info_msg("Error!", "Error when trying to access sound file.");
    return;
  }
  const QString sound_file =
      QDir(QString::fromStdString(*sounds_folder)).absoluteFilePath(QString::fromStdString(target->sound_file_name));
  out << "soundfile " << sound_file.toStdString() << '\n';
  // The player is created at the first play and kept for later ones.
  if (!sound_player_) sound_player_ = make_sound_player();
  sound_player_->on_error = [this](const QString& error) {
    diag::out() << "error" << error.toStdString() << '\n';
    show_info_msg("Error!", "Error when trying to play sound file.");
  };
  try {
    // Loading comes before begin_trial(), so a sound that cannot be loaded returns without
    // starting a trial.
    sound_player_->load(sound_file);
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
    // Caught here so that the sound still plays: when the trajectory file cannot be opened, the
    // session counts the trial as started all the same.
    begin_trial();
  } catch (const Error& e) {
    report_failure(e);
  }
  try {
    sound_player_->play();
  } catch (const SoundPlayerError& e) {
    out << "error" << e.what() << '\n';
    // No return here: the trial is already running, and the sound's length is still recorded
    // below.
    show_info_msg("Error!", "Error when trying to play sound file.");
  }
  if (const auto length = mp3_length_seconds(sound_file.toStdString())) {
    // Kept to two decimals, so 2.3467 seconds becomes 2.35.
    session_.set_sound_length(numformat::round_to(*length, 2));
  } else {
    out << "Could not read the length of " << sound_file.toStdString() << '\n';
  }
}

void MainWindow::f_menu_add_error() {
  const auto text = glyphora::ui::prompter().get_text(
      this, "Insert new error type", "Type the new error and press OK \nThe new error will be added to the list", "");
  // A cancelled dialog gives no text; that and an entry of spaces alone add nothing.
  if (!text || text->trimmed().isEmpty()) return;
  // The trimmed text is what trial_code() later returns when this entry is selected and the error
  // button is checked. It joins the list before remember_error_types() runs.
  combox_errors_->addItem(text->trimmed());
  remember_error_types();
}

}  // namespace glyphora::recording::ui
