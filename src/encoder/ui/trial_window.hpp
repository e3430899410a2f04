#pragma once
// The window in which a coder works on one trial (or one part of a split
// trial). It lives for one step: the controller builds it, draws the trial,
// runs it until it closes, and reads the result code and payload it leaves.
// Every button, key, the check box and the selection modes go through one
// dispatch, handle_command; every entry from Qt runs guarded, so a failure is
// shown in a box and the window goes on.

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoder/coding_session.hpp"
#include "encoder/segmentation.hpp"
#include "encoder/ui/commands.hpp"
#include "encoder/ui/drawing.hpp"
#include "encoder/ui/replay_panel.hpp"
#include "encoder/ui/selectors.hpp"
#include "rawsession/reader.hpp"
#include "ui/graphics_view.hpp"
#include "ui/guard.hpp"

namespace glyphora::encoder::ui {

// What goes with a result.
struct WindowPayload {
  std::optional<QString> text;      // rerun after Update...; the error code of next_trial
  std::vector<Segmentation> lists;  // replace_trial: the part, and the part a split left waiting
  std::optional<std::size_t> stroke;  // split_stroke
  // The edit the window made (continue_editing, rerun, replace_trial), for
  // the coding session to run on its own state.
  std::optional<EditCommand> edit;
  bool empty() const { return !text && lists.empty() && !stroke && !edit; }
};

class TrialEncodingWindow : public QMainWindow {
  Q_OBJECT

 public:
  TrialEncodingWindow(const rawsession::RawTrial& trial, Segmentation characters, int sub_trial_num, QSize screen_size,
                      QString response = "", std::optional<QString> title_prefix = std::nullopt);

  // Runs one command (a disabled button's command does nothing).
  void handle_command(Command command);

  // The response rules.
  bool response_ok(const QString& response, int n_chars) const;
  QString get_valid_user_response(const QString& response, const Segmentation& characters,
                                  const QString& target, bool get_if_already_exists);

  void start_selection_command(Command command);
  void handle_confirm();
  void handle_cancel();

  // What the controller reads after the window closed.
  WindowResult result() const { return result_; }
  const WindowPayload& extra_info() const { return extra_info_; }
  const Segmentation& characters() const { return characters_; }
  const QString& user_response() const { return user_response_; }

  glyphora::ui::GraphicsView& graphics_view() { return *view_; }
  DrawingTable& drawing() { return drawing_; }
  // The selection mode in progress, if any.
  std::optional<Command> current_command() const { return current_command_; }
  Selector* selection_handler() const { return selector_.get(); }
  QPushButton* button(Command command) const;
  QComboBox* error_combo() const { return error_combo_; }
  QCheckBox* show_extending_box() const { return show_extending_; }
  QLabel* instructions() const { return instructions_; }
  ReplayPanel* replay() const { return replay_; }
  // The status line: where the trial stands in the session (set by the
  // controller) and the command in progress with what it waits for.
  QLabel* status_line() const { return status_line_; }
  void set_session_place(const QString& place);
  // Whether the controller holds an earlier or a later state of this
  // sub-trial: enables Undo and Redo.
  void set_history(bool can_undo, bool can_redo);

  // The number of characters with points that extend no other.
  int response_length() const;

 public slots:
  void on_graph_clicked(QPointF pos);
  void on_show_extending_changed(bool checked);
  void on_error_code_changed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void run_command(Command command);
  void finish(WindowResult result, WindowPayload payload = {});
  // Runs the edit on the window's characters and closes with it.
  void finish_with_edit(WindowResult result, EditCommand edit);
  void accept(bool as_error);
  QPushButton* add_button(QLayout* row, Command command);
  glyphora::ui::FailureReporter reporter();
  void update_status();
  QLabel* status_line_ = nullptr;
  QString session_place_;

  const rawsession::RawTrial& trial_;
  Segmentation characters_;
  QSize screen_size_;
  QString user_response_;
  std::optional<Command> current_command_;
  std::unique_ptr<Selector> selector_;
  WindowResult result_ = WindowResult::continue_editing;
  WindowPayload extra_info_;

  glyphora::ui::GraphicsView* view_;
  DrawingTable drawing_;
  QLabel* instructions_;
  QComboBox* error_combo_;
  QCheckBox* show_extending_;
  QLineEdit* response_field_;
  ReplayPanel* replay_;
  QHash<QString, Command> keys_;
  std::array<QPushButton*, command_table.size()> buttons_{};
};

}  // namespace glyphora::encoder::ui
