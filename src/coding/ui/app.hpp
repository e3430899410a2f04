#pragma once
// The coding application's session flow: choosing the raw and coded folders,
// the resume decision, the settings, the loop over trials with its
// navigation, and the final message.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codedsession/folder.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::coding::ui {

using rawsession::RawDataset;
using rawsession::RawTrialPtr;

// The whole application, from the first folder dialog to the end. Folders
// given (the raw one, then the coded one, as on the command line) are used
// instead of asking for them.
void run(const QStringList& folders = {});

// The raw session and its folder, or absent when the coder cancelled; a
// given folder is tried before the coder is asked.
std::optional<std::pair<RawDataset, std::string>> load_raw_exp_ui(std::optional<std::string> given = {});

// Qt's folder chooser; absent when cancelled.
std::optional<std::string> choose_directory(const QString& title, const std::optional<std::string>& initial_dir = {});

// The last n components of the resolved path, the chosen folder's own name
// last, joined with "/".
std::string last_n_basenames(const std::string& path, int n);

// The loop over trials; those numbered in `coded` are coded already, and
// come in turn as saved when the coder asked to review them.
void code_experiment(const std::vector<RawTrialPtr>& trials, codedsession::CodedFolder& out,
                     const std::set<long long>& coded = {}, bool review = false);

// The trial picked in the choose-trial dialog, or curr_trial when cancelled;
// `coded` has one flag a trial.
RawTrialPtr open_choose_trial(const RawTrialPtr& curr_trial, const std::vector<RawTrialPtr>& all_trials,
                              const std::vector<bool>& coded = {});

class ChooseTrialDialog : public QDialog {
  Q_OBJECT

 public:
  ChooseTrialDialog(RawTrialPtr curr_trial, std::vector<RawTrialPtr> all_trials, std::vector<bool> coded = {});
  RawTrialPtr get_selected_trial() const { return selected_; }
  QComboBox* combo() const { return combo_; }
  QLabel* warning() const { return warning_; }

 public slots:
  void validate_and_accept();

 private:
  std::vector<RawTrialPtr> trials_;
  RawTrialPtr selected_;
  QLabel* warning_;
  QComboBox* combo_;
};

// --- resuming ----------------------------------------------------------------------------------

enum class ResumeAnswer { quit, all, some, review };

// Which trials already coded the coding passes over, into `processed`
// (none when the coder chooses to code them again); false means stop.
// `review` (when given) is set when the coder chose to review them.
bool mark_processed_trials(const RawDataset& raw_exp, const std::string& coded_dir, std::set<long long>& processed,
                           bool* review = nullptr);
bool all_trials_are_coded(const std::string& encoded_dir, const std::vector<RawTrialPtr>& raw_trials);
// The raw trials the coded folder does not hold, in the session's order;
// absent (the failure shown) when its index cannot be read.
std::optional<std::vector<long long>> trials_not_coded(const std::string& encoded_dir,
                                                      const std::vector<RawTrialPtr>& raw_trials);
bool is_recorder_results_dir(const std::string& dir_name);
ResumeAnswer ask_when_target_directory_contains_data(const std::string& coded_dir, const QStringList& question);
ResumeAnswer ask_when_session_partially_encoded(const std::string& coded_dir, long long last_coded_trial,
                                                bool some_trials_skipped);

// Index of the answer clicked, -1 when closed without one.
int show_question(const QString& title, const QStringList& question_text, const QStringList& answer_options,
                  bool answers_in_one_line = true);

class QuestionDialog : public QDialog {
  Q_OBJECT

 public:
  QuestionDialog(const QString& title, const QStringList& question_text, const QStringList& answer_options,
                 bool answers_in_one_line = true, QWidget* parent = nullptr);
  void select_option(int index);
  int get_result() const { return result_; }

 private:
  int result_ = -1;
};

}  // namespace glyphora::coding::ui

namespace glyphora::coding {

// The coding application's package entry: runs the session flow.
inline void run(const QStringList& folders = {}) { ui::run(folders); }

}  // namespace glyphora::coding
