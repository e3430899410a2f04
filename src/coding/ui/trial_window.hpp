#pragma once
// The window in which a coder works, one part of one trial after another:
// it lives for the whole session. It shows the part a trial's coding holds,
// turns the coder's edits into calls on that coding (edits, undo, redo, the
// response) and redraws in place; a decision the session takes (accepting,
// skipping, moving, settings, reset, quit, splitting a stroke) goes to the
// session through `on_result`, which shows what comes next in the same
// window. Every button, key, the check box and the selection modes go
// through one dispatch, handle_command; every entry from Qt runs guarded, so
// a failure is shown in a box and the window goes on.

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coding/coding_session.hpp"
#include "coding/segmentation.hpp"
#include "coding/ui/commands.hpp"
#include "coding/ui/drawing.hpp"
#include "coding/ui/replay_panel.hpp"
#include "coding/ui/selectors.hpp"
#include "coding/ui/speed_strip.hpp"
#include "rawsession/reader.hpp"
#include "ui/graphics_view.hpp"
#include "ui/guard.hpp"

class QVBoxLayout;

namespace glyphora::coding::ui {

// What goes with a result.
struct WindowPayload {
  std::optional<QString> text;  // the response after Update...; the error code of next_trial
  bool empty() const { return !text; }
};

class TrialEncodingWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Pixels between the drawing's dots and its edge, and around the drawing.
  static constexpr int inner_margin = 25;
  static constexpr int outer_margin = 25;

  // The session's window; it shows nothing until given a coding.
  explicit TrialEncodingWindow(std::optional<QString> title_prefix = std::nullopt);
  // A window on its own (tests, tools): it codes the characters given in a
  // coding of its own, with a view of the given size, drawn when told
  // (plot_dots_for_markup) and after each edit with the same fit. A
  // decision closes it.
  TrialEncodingWindow(const rawsession::RawTrial& trial, Segmentation characters, int sub_trial_num, QSize screen_size,
                      QString response = "", std::optional<QString> title_prefix = std::nullopt);

  // Shows the coding's part, fitted to the room the controls leave on the
  // screen: title, drawing, buttons, response and status, any selection or
  // replay ended. The coding must outlive its showing.
  void show_coding(TrialCoding& coding, const QString& session_place = {});
  // What the session does with a result: every edit, undo and redo
  // (already made on the coding) and every decision. Unset, an edit is
  // redrawn in place and a decision closes the window.
  std::function<void(WindowResult, const WindowPayload&)> on_result;
  // Closes the window for good (closing it otherwise is refused: the
  // session ends through its commands).
  void end();
  bool ended() const { return ended_; }

  // Runs one command (a disabled button's command does nothing).
  void handle_command(Command command);

  // The response rules.
  bool response_ok(const QString& response, int n_chars) const;
  QString get_valid_user_response(const QString& response, const Segmentation& characters, const QString& target,
                                  bool get_if_already_exists);

  void start_selection_command(Command command);
  void handle_confirm();
  void handle_cancel();

  // The last result and what went with it.
  WindowResult result() const { return result_; }
  const WindowPayload& extra_info() const { return extra_info_; }
  const Segmentation& characters() const { return coding_->part(); }
  // The coding the window edits: the part on screen and the parts waiting.
  const TrialCoding& coding() const { return *coding_; }
  QString user_response() const { return QString::fromStdString(coding_->response()); }

  glyphora::ui::GraphicsView& graphics_view() { return *view_; }
  DrawingTable& drawing() { return drawing_; }
  // The selection mode in progress, if any.
  std::optional<Command> current_command() const { return current_command_; }
  Selector* selection_handler() const { return selector_.get(); }
  QPushButton* button(Command command) const;
  QComboBox* error_combo() const { return error_combo_; }
  QCheckBox* show_extending_box() const { return show_extending_; }
  QLabel* instructions() const { return instructions_; }
  // Above the drawing: the target, the response as typed, the recorder's code.
  QLabel* target_label() const { return target_label_; }
  QLabel* typed_response() const { return typed_response_; }
  QLabel* recorded_rc() const { return recorded_rc_; }
  ReplayPanel* replay() const { return replay_; }
  SpeedStrip* speed_strip() const { return strip_; }
  // The sample marked in the drawing and on the strip (the one under the mouse).
  std::optional<std::size_t> marked_sample() const { return strip_->marked(); }
  // The status line: where the trial stands in the session (set by the
  // controller) and the command in progress with what it waits for.
  QLabel* status_line() const { return status_line_; }
  void set_session_place(const QString& place);
  // Enables Undo and Redo (the coding's history does, at every showing).
  void set_history(bool can_undo, bool can_redo);

  // The number of characters with points that extend no other.
  int response_length() const;

 public slots:
  void on_graph_clicked(QPointF pos);
  // The mouse over the drawing: the dot under it is marked in both.
  void on_graph_hovered(QPointF pos);
  void on_show_extending_changed(bool checked);
  void on_error_code_changed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void add_edit_rows(QVBoxLayout* layout);
  void add_decision_rows(QVBoxLayout* layout);
  void run_command(Command command);
  void finish(WindowResult result, WindowPayload payload = {});
  // Runs the edit on the coding and passes the result on.
  // Runs the edit on the coding and shows the trial again.
  void edit_and_show(const EditCommand& edit);
  // Shows the coding's part again in place.
  void refresh();
  // Ends a selection without repainting: a redrawing follows.
  void drop_selection();
  void accept(bool as_error);
  QPushButton* add_button(QLayout* row, Command command);
  glyphora::ui::FailureReporter reporter();
  void update_status();
  QLabel* status_line_ = nullptr;
  QString session_place_;

  std::optional<QString> title_prefix_;
  TrialCoding* coding_ = nullptr;
  // A window on its own codes its own copy of the trial.
  std::optional<rawsession::RawTrial> own_trial_;
  std::optional<TrialCoding> own_coding_;
  // The room the controls leave on the screen; absent for a window on its
  // own, which keeps its view's size and its drawing's fit.
  std::optional<QSize> room_;
  bool ended_ = false;
  std::optional<Command> current_command_;
  std::unique_ptr<Selector> selector_;
  WindowResult result_ = WindowResult::continue_editing;
  WindowPayload extra_info_;

  glyphora::ui::GraphicsView* view_;
  DrawingTable drawing_;
  QLabel* instructions_;
  QLabel* target_label_;
  QLabel* typed_response_;
  QLabel* recorded_rc_;
  QComboBox* error_combo_;
  QCheckBox* show_extending_;
  QLineEdit* response_field_;
  ReplayPanel* replay_;
  SpeedStrip* strip_;
  std::pair<const rawsession::RawTrial*, int> zoomed_for_{nullptr, 0};  // the part the zoom belongs to
  QGraphicsEllipseItem* marker_ = nullptr;  // the marked dot's ring in the drawing
  void mark_sample(std::optional<std::size_t> sample);
  QHash<QString, Command> keys_;
  std::array<QPushButton*, command_table.size()> buttons_{};
};

}  // namespace glyphora::coding::ui
