/*
 * Drives a coding session from choosing folders to the closing message. run loads the raw data,
 * opens the results folder for writing and finds out which trials are already processed;
 * code_experiment then settles the proposal settings and hands the trials to the controller. The
 * settings pass through the shared app_config(), which has to be filled from the folder before the
 * settings screen opens and written back after it. The dialogs for choosing a trial and for asking
 * a question are run through the prompter and report a cancel as an ordinary return value.
 */
#include "coding/ui/app.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <iostream>

#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/ui/controller.hpp"
#include "coding/ui/settings.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "sessions/session_source.hpp"
#include "ui/guard.hpp"
#include "ui/prompts.hpp"

namespace fs = std::filesystem;

namespace glyphora::coding::ui {

// A cancelled dialog and an empty path both come back as nullopt, so callers have one case to
// test. Without an initial folder the dialog starts in the home directory.
std::optional<std::string> choose_directory(const QString& title, const std::optional<std::string>& initial_dir) {
  const QString start = initial_dir ? QString::fromStdString(*initial_dir) : QDir::homePath();
  const auto dir = glyphora::ui::prompter().existing_directory(title, start);
  if (!dir || dir->isEmpty()) return std::nullopt;
  return dir->toStdString();
}

// Repeats until a folder loads or the coder cancels, which gives nullopt. A folder can fail twice
// over: in the check made before loading, or by an exception from load_session. Either way the
// reason is shown and the next round opens the chooser, because the exchange has emptied `given`.
std::optional<std::pair<RawDataset, std::string>> load_raw_exp_ui(std::optional<std::string> given) {
  const QString title = "Select the raw-data folder (where GlyphoraRecorder saved the handwriting)";
  for (;;) {
    // A folder from the command line is tried first; when it will not do,
    // the coder chooses another as usual.
    std::optional<std::string> dir = std::exchange(given, std::nullopt);
    if (!dir) {
      if (!utils::is_windows()) glyphora::ui::prompter().information(nullptr, "Select folder", title);
      dir = choose_directory(title);
    }
    if (!dir) return std::nullopt;
    if (const auto why = rawsession::why_not_a_raw_folder(*dir)) {
      diag::out() << "Invalid raw-data directory: " << *why << '\n';
      glyphora::ui::prompter().critical(nullptr, "Invalid raw-data directory", QString::fromStdString(*why));
      continue;
    }
    try {
      return std::make_pair(rawsession::load_session(*dir), *dir);
    } catch (const std::exception& e) {
      glyphora::diag::err() << "Traceback: failure while loading " << *dir << ": " << e.what() << '\n';
      glyphora::ui::prompter().critical(nullptr, "Invalid raw-data folder", QString::fromStdString(e.what()));
    }
  }
}

// Takes the last name from the path as given and the names above it from the resolved path, so a
// relative path still shows its parents. For "/a/b/c/" and n = 3 the parents are "a" and "b", and
// the result is "a/b/c". For "/b" the walk stops at the root's empty name and gives "/b".
std::string last_n_basenames(const std::string& path, int n) {
  // Through Qt's file names, Unicode on every system (a narrow
  // std::filesystem path is in the code page on Windows).
  const QString given = QDir::fromNativeSeparators(QString::fromStdString(path));
  const QFileInfo info(given);
  QString resolved = info.canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so such a path is made absolute and
  // tidied without looking at the disk.
  if (resolved.isEmpty()) resolved = QDir::cleanPath(info.absoluteFilePath());
  QString chosen = given;
  while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);  // a trailing separator
  chosen = chosen.section('/', -1);
  QStringList above = resolved.split('/');  // "/a/b" gives "", "a", "b"
  // The folder's own name is dropped here because `chosen` supplies it at the end.
  above.removeLast();
  QStringList parts;
  for (int i = 0; i < n - 1 && !above.isEmpty(); ++i) {
    // A root's name is empty; above the root there is nothing more.
    const bool root = above.size() == 1;
    parts.prepend(root ? QString() : above.last());
    above.removeLast();
    if (root) break;
  }
  parts.append(chosen);
  return parts.join('/').toStdString();
}

// --- choose-trial dialog ---------------------------------------------------------------

ChooseTrialDialog::ChooseTrialDialog(RawTrialPtr curr_trial, std::vector<RawTrialPtr> all_trials,
                                     std::vector<bool> coded)
    : trials_(std::move(all_trials)), selected_(std::move(curr_trial)) {
  // The flags run parallel to the trials; a shorter list is filled up with false so that coded[i]
  // below stays in range.
  coded.resize(trials_.size(), false);
  setWindowTitle("Choose trial");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  warning_ = new QLabel("");
  warning_->setObjectName("warning");
  warning_->setStyleSheet("color: red; font-size: 18px;");
  layout->addWidget(warning_);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Go to trial number: "));
  combo_ = new QComboBox();
  combo_->setObjectName("trials");
  combo_->setEditable(false);
  // Stays 0, the first entry, when the current trial is not in the list.
  int current = 0;
  for (std::size_t i = 0; i < trials_.size(); ++i) {
    const auto& t = trials_[i];
    // validate_and_accept reads the number back from this text, so the entry must begin with the
    // trial number and a colon. The three texts go into one arg call, which replaces the markers
    // in a single pass; with chained calls, a "%2" inside a stimulus would be taken for a marker.
    combo_->addItem(QString("%1: %2%3")
                        .arg(QString::number(t->trial_id), QString::fromStdString(t->stimulus),
                             coded[i] ? QString(" (already encoded)") : QString()));
    if (t == selected_) current = static_cast<int>(i);
  }
  combo_->setCurrentIndex(current);
  row->addWidget(combo_);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton("OK");
  ok->setObjectName("ok");
  connect(ok, &QPushButton::clicked, this,
          glyphora::ui::guard(glyphora::ui::box_reporter(this, "Error in GlyphoraEncoder"),
                              [this] { validate_and_accept(); }));
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("cancel");
  // Cancelling goes straight to reject without validation and leaves selected_ as it was.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

// Finds the trial from the entry's text, not from its index: "12: cat (already encoded)" is cut at
// the first colon and gives 12, so further colons in the stimulus do no harm. On failure the
// dialog stays open with a warning, and selected_ changes only just before accept.
void ChooseTrialDialog::validate_and_accept() {
  const QString text = combo_->currentText();
  bool ok = false;
  const long long id = text.section(':', 0, 0).trimmed().toLongLong(&ok);
  // section returns the whole text when there is no colon, hence the separate test for one. The
  // test for an empty list protects the front() call below.
  if (!ok || !text.contains(':') || trials_.empty()) {
    warning_->setText("Invalid trial: please select a valid trial");
    return;
  }
  long long lo = trials_.front()->trial_id, hi = lo;
  // The whole list is scanned, so the trials need not be sorted by number.
  for (const auto& t : trials_) {
    lo = std::min(lo, t->trial_id);
    hi = std::max(hi, t->trial_id);
  }
  if (id < lo || id > hi) {
    warning_->setText(QString("Invalid trial number (choose a number between %1 and %2)").arg(lo).arg(hi));
    return;
  }
  for (const auto& t : trials_)
    if (t->trial_id == id) {
      selected_ = t;
      accept();
      return;
    }
  // Reached when the number lies within the range but in a gap: 3 among trials 1, 2 and 5.
  warning_->setText("A trial with this number does not exist");
}

// Cancelling returns the current trial, so the caller gets a usable trial either way.
RawTrialPtr open_choose_trial(const RawTrialPtr& curr_trial, const std::vector<RawTrialPtr>& all_trials,
                              const std::vector<bool>& coded) {
  ChooseTrialDialog dialog(curr_trial, all_trials, coded);
  if (glyphora::ui::prompter().exec_dialog(dialog) != QDialog::Accepted) return curr_trial;
  return dialog.get_selected_trial();
}

namespace {

// The trials still to code, after the closing message: the first 100 of them.
QString trials_left_text(const std::optional<std::vector<long long>>& left) {
  // A missing list and an empty one both add nothing to the closing message.
  if (!left || left->empty()) return {};
  constexpr std::size_t shown = 100;
  QStringList ids;
  for (std::size_t i = 0; i < left->size() && i < shown; ++i) ids << QString::number((*left)[i]);
  // One trial left gives "trial 7"; 103 left give "trials", the first 100 numbers and then "and 3
  // more".
  QString text = QString("\n\nNot encoded: trial%1 %2").arg(left->size() == 1 ? "" : "s", ids.join(", "));
  if (left->size() > shown) text += QString(" and %1 more").arg(left->size() - shown);
  return text;
}

}  // namespace


// --- the trial loop ------------------------------------------------------------------------

void code_experiment(const std::vector<RawTrialPtr>& trials, codedsession::CodedFolder& out,
                     const std::set<long long>& coded, bool review) {
  const std::string& out_dir = out.dir();
  // The folder goes on with the proposal it was coded with, unless the
  // coder chooses another now.
  app_config().proposal = coding::folder_proposal(out_dir);
  const std::string model = coding::folder_letters_model(out_dir);
  app_config().letters_model = sessions::load_letters_model(model);
  app_config().join = coding::folder_join(out_dir);
  show_settings_screen(false);
  // A model goes with the letters proposal only.
  if (app_config().proposal != coding::Proposal::letters) app_config().letters_model.reset();
  // Stored before coding begins, so the choice stays with the folder even if the coder quits
  // early. The model name is the one read from the folder above, and it is recorded as empty when
  // no model is in use.
  coding::set_folder_proposal(out_dir, app_config().proposal, app_config().letters_model ? model : std::string(),
                              app_config().join);
  CodingController controller(out, last_n_basenames(out_dir, 3));
  if (!controller.code(trials, coded, review)) return;  // the coder quit
  const QString where = QString::fromStdString(out_dir);
  // Whether the session is complete is asked of the folder, not of the controller, whose true
  // result says only that the coder did not quit.
  if (all_trials_are_coded(out_dir, trials))
    glyphora::ui::prompter().information(
        nullptr, "Finished encoding",
        "Congratulations! You have finished encoding this session. The results are in\n" + where);
  else
    glyphora::ui::prompter().information(
        nullptr, "Finished encoding",
        "You have finished encoding this session, but not all trials were encoded. The results are in\n" + where +
            trials_left_text(trials_not_coded(out_dir, trials)));
}

void run(const QStringList& folders) {
  glyphora::ui::ensure_application();
  // A folder not named on the command line gives nullopt, which sends the coder to the chooser.
  const auto given = [&](int i) -> std::optional<std::string> {
    if (i >= folders.size()) return std::nullopt;
    return QDir::toNativeSeparators(folders[i]).toStdString();
  };
  auto raw = load_raw_exp_ui(given(0));
  if (!raw) return;
  // These names refer into `raw`, which therefore has to live until coding ends.
  auto& [dataset, raw_dir] = *raw;
  std::optional<std::string> out_dir = given(1);
  if (!out_dir) {
    const QString coded_title = "Select the encoded-data (results) folder";
    if (!utils::is_windows()) glyphora::ui::prompter().information(nullptr, "Select folder", coded_title);
    const fs::path raw_path = files::fs_path(raw_dir);
    std::string parent = files::utf8_of(raw_path.parent_path());
    // A trailing separator leaves the file name empty, and the first parent_path merely removes
    // the separator: "/data/raw/" gives "/data/raw", and a second step gives "/data", the same
    // start as for "/data/raw".
    if (raw_path.filename().empty()) parent = files::utf8_of(raw_path.parent_path().parent_path());
    out_dir = choose_directory(coded_title, parent);
    if (!out_dir) return;
  }
  try {
    // A folder named on the command line need not exist yet.
    fs::create_directories(files::fs_path(*out_dir));
    // One writer at a time: a second coder (or autocode) in the folder is
    // refused before anything is read or deleted, and a save that a crash
    // cut short is rolled back.
    auto folder = codedsession::CodedFolder::open_for_writing(*out_dir);
    std::set<long long> processed;
    bool review = false;
    // Fills `processed` and `review` for the coding below. A false result ends the run before the
    // session description is copied or a setting is stored.
    if (!mark_processed_trials(dataset, *out_dir, processed, &review)) return;
    codedsession::copy_session_description(raw_dir, *out_dir);
    // `folder` is a local of this block, so it stays open for the whole of the coding and is
    // released on a normal return and on an exception alike.
    code_experiment(dataset.trials(), folder, processed, review);
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    glyphora::ui::prompter().critical(nullptr, "Error in GlyphoraEncoder", QString::fromStdString(e.what()));
  }
}

// --- question dialog -----------------------------------------------------------------------

QuestionDialog::QuestionDialog(const QString& title, const QStringList& question_text,
                               const QStringList& answer_options, bool answers_in_one_line, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  for (const QString& line : question_text) layout->addWidget(new QLabel(line));
  // The two layout classes do not convert to each other, so one branch is cast to their common
  // base to give the conditional a type.
  QBoxLayout* answers = answers_in_one_line ? static_cast<QBoxLayout*>(new QHBoxLayout()) : new QVBoxLayout();
  for (int i = 0; i < answer_options.size(); ++i) {
    auto* b = new QPushButton(answer_options[i]);
    b->setObjectName(QString("answer_%1").arg(i));
    // Push buttons in a QDialog are auto-default unless told otherwise; switched off, the Enter
    // key cannot pick an answer by accident.
    b->setAutoDefault(false);
    // i is captured by value because the click comes long after the loop has ended.
    connect(b, &QPushButton::clicked, this,
            glyphora::ui::guard(glyphora::ui::box_reporter(this, "Error in GlyphoraEncoder"),
                                [this, i] { select_option(i); }));
    answers->addWidget(b);
  }
  layout->addLayout(answers);
}

// The index is stored before accept, since accept ends the dialog and show_question then reads the
// result.
void QuestionDialog::select_option(int index) {
  result_ = index;
  accept();
}

// Returns the position of the answer in answer_options, counted from 0, or -1 when the dialog was
// closed without one; callers must test for -1 before using it as an index.
int show_question(const QString& title, const QStringList& question_text, const QStringList& answer_options,
                  bool answers_in_one_line) {
  QuestionDialog dialog(title, question_text, answer_options, answers_in_one_line);
  if (glyphora::ui::prompter().exec_dialog(dialog) != QDialog::Accepted) return -1;
  return dialog.get_result();
}

}  // namespace glyphora::coding::ui
