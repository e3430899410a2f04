/*
 * Shows one trial and turns buttons, keys and clicks into edits of its TrialCoding. Both buttons
 * and keys go through handle_command to run_command, which acts at once or starts a selector;
 * clicks then feed the selector until confirm, when handle_confirm builds the edit from what was
 * chosen. Results leave through finish, which hands them to on_result if that is set, and
 * otherwise refreshes or closes the window. refresh rebuilds the display from coding_ and drops
 * any selection. show_coding sets coding_, so it has to come before any command.
 */
#include "coding/ui/trial_window.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QGraphicsEllipseItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <iostream>
#include <limits>

#include "coding/ui/settings.hpp"
#include "coding/ui/split_stroke_dialog.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "ui/graphics_view.hpp"
#include "ui/prompts.hpp"

namespace glyphora::coding::ui {

namespace {

// Returns positions in trial.strokes, in their order, without pen-up and empty strokes. refresh
// counts them for the title, and the single-stroke selector gets them as its choices.
std::vector<std::size_t> ink_strokes_with_points(const Segmentation& trial) {
  std::vector<std::size_t> out;
  for (std::size_t s = 0; s < trial.strokes.size(); ++s)
    if (trial.strokes[s].on_paper && !trial.strokes[s].empty()) out.push_back(s);
  return out;
}

// What the replay views before the first showing.
const Segmentation& empty_part() {
  // Static, so the reference given to the replay panel in build stays valid after the call.
  static const Segmentation none;
  return none;
}

}  // namespace

// Builds the controls without a trial; show_coding supplies one later and measures the room for
// the drawing at the first showing.
TrialEncodingWindow::TrialEncodingWindow(std::optional<QString> title_prefix) : title_prefix_(std::move(title_prefix)) {
  build();
}

// For a window that holds its own trial and coding. The view takes the given size, and show_coding
// skips measuring the screen because own_coding_ is set.
TrialEncodingWindow::TrialEncodingWindow(const rawsession::RawTrial& trial, Segmentation characters, int sub_trial_num,
                                         QSize screen_size, QString response, std::optional<QString> title_prefix)
    : title_prefix_(std::move(title_prefix)) {
  build();
  // Has to come first: own_coding_ is built on the trial held here.
  own_trial_.emplace(trial);
  own_coding_.emplace(*own_trial_, app_config(), std::move(characters), sub_trial_num);
  own_coding_->set_response(response.toStdString());
  view_->setFixedSize(screen_size);
  show_coding(*own_coding_);
  resize(sizeHint());
}

// The order matters: the replay panel needs the view, and set_history needs the undo and redo
// buttons made by add_decision_rows.
void TrialEncodingWindow::build() {
  auto* central = new QWidget(this);
  // The buttons refuse the focus, so this widget can hold it; keys it does not use travel up to
  // the window's keyPressEvent.
  central->setFocusPolicy(Qt::StrongFocus);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);

  instructions_ = new QLabel(QString(200, ' '));
  instructions_->setObjectName("instructions");
  // White on a dark band: readable on any window background (contrast 15:1).
  instructions_->setStyleSheet("color: white; background-color: #1F2937; font-size: 16px; padding: 3px 6px;");
  // Two lines, whatever the prompt: the band never widens the window or
  // grows after a long prompt.
  instructions_->setWordWrap(true);
  instructions_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Two text lines plus 12 pixels, of which 6 are the padding above and below: a line spacing of
  // 20 gives a height of 52.
  instructions_->setFixedHeight(2 * instructions_->fontMetrics().lineSpacing() + 12);
  layout->addWidget(instructions_);

  // What the trial was to be: the target, large, the response as typed so
  // far, and the code the recorder gave the trial.
  auto* header = new QHBoxLayout();
  target_label_ = new QLabel;
  target_label_->setObjectName("target_label");
  target_label_->setStyleSheet("font-size: 28px; font-weight: bold;");
  target_label_->setTextInteractionFlags(Qt::NoTextInteraction);
  typed_response_ = new QLabel;
  typed_response_->setObjectName("typed_response");
  typed_response_->setStyleSheet("font-size: 20px;");
  recorded_rc_ = new QLabel;
  recorded_rc_->setObjectName("recorded_rc");
  recorded_rc_->setStyleSheet("font-size: 16px; color: #555555;");
  for (QLabel* l : {target_label_, typed_response_, recorded_rc_})
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // a long target never widens the window
  header->addWidget(target_label_, 3);
  header->addWidget(typed_response_, 2);
  header->addWidget(recorded_rc_, 1);
  layout->addLayout(header);

  view_ = new glyphora::ui::GraphicsView();
  view_->setObjectName("graphics_view");
  // The dots leave the painter as they found it: saving and restoring it
  // around each of thousands of dots is most of a repaint.
  view_->setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
  connect(view_, &glyphora::ui::GraphicsView::clicked, this,
          glyphora::ui::guard<QPointF>(reporter(), [this](QPointF pos) { on_graph_clicked(pos); }));
  view_->setToolTip("The wheel, + and -: zoom around the pointer; 0: fit again");
  connect(view_, &glyphora::ui::GraphicsView::moved, this,
          glyphora::ui::guard<QPointF>(reporter(), [this](QPointF pos) { on_graph_hovered(pos); }));
  layout->addWidget(view_);
  strip_ = new SpeedStrip;
  // The strip sends -1 when the mouse leaves. It has to become an empty optional, since a cast to
  // an unsigned index would give a huge number.
  connect(strip_, &SpeedStrip::hovered, this, [this](long long sample) {
    mark_sample(sample < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(sample)));
  });
  layout->addWidget(strip_);

  // The replay button goes into no row here: it is handed to the panel. It is still entered in
  // buttons_, so run_command can look it up like the others.
  replay_ = new ReplayPanel(empty_part(), *view_, drawing_, add_button(nullptr, Command::replay));
  replay_->setObjectName("replay_panel");
  layout->addWidget(replay_);

  add_edit_rows(layout);
  add_decision_rows(layout);
  set_history(false, false);
  // Both layouts' keys lead to the same command, so the coder need not switch the keyboard; a
  // command without a key is reached by its button.
  for (const CommandInfo& c : command_table) {
    if (c.key) keys_.insert(QString::fromUtf8(c.key), c.command);
    if (c.hebrew) keys_.insert(QString::fromUtf8(c.hebrew), c.command);
  }
  status_line_ = new QLabel;
  status_line_->setObjectName("status_line");
  statusBar()->addWidget(status_line_, 1);
  update_status();
}

// The rows of the edits: trial, stroke, mirror and character commands.
void TrialEncodingWindow::add_edit_rows(QVBoxLayout* layout) {
  auto row = [&]() {
    auto* r = new QHBoxLayout();
    layout->addLayout(r);
    return r;
  };
  auto* r1 = row();
  r1->addWidget(new QLabel("Trial-level: "));
  add_button(r1, Command::reset_trial);
  add_button(r1, Command::split_trial);
  r1->addWidget(new QLabel("Stroke-level: "));
  add_button(r1, Command::split_stroke);
  add_button(r1, Command::delete_stroke);
  r1->addWidget(new QLabel("Rotate trial: "));
  add_button(r1, Command::mirror_horizontally);
  add_button(r1, Command::mirror_vertically);

  auto* r2 = row();
  r2->addWidget(new QLabel("Character-level: "));
  add_button(r2, Command::split_char);
  add_button(r2, Command::merge_chars);
  add_button(r2, Command::move_boundary);
  add_button(r2, Command::set_extending_chars);
  show_extending_ = new QCheckBox("Show extending chars");
  show_extending_->setObjectName("show_extending");
  // Without focus, a click on the box does not take later key presses away from the window.
  show_extending_->setFocusPolicy(Qt::NoFocus);
  show_extending_->setChecked(app_config().show_extending);  // before connecting: not a toggle
  connect(show_extending_, &QCheckBox::toggled, this,
          glyphora::ui::guard<bool>(reporter(), [this](bool checked) { on_show_extending_changed(checked); }));
  r2->addWidget(show_extending_);
}

// The rows of the decisions: accept, error, skip and navigation, the
// response, confirming a selection, undo and redo, settings and quit.
void TrialEncodingWindow::add_decision_rows(QVBoxLayout* layout) {
  auto row = [&]() {
    auto* r = new QHBoxLayout();
    layout->addLayout(r);
    return r;
  };
  auto* r3 = row();
  r3->addWidget(new QLabel("Navigation / decision: "));
  add_button(r3, Command::accept);
  // Stays off until on_error_code_changed sees a configured code chosen.
  add_button(r3, Command::accept_error)->setEnabled(false);
  error_combo_ = new QComboBox();
  error_combo_->setObjectName("error_codes");
  error_combo_->setFocusPolicy(Qt::NoFocus);
  error_combo_->addItem("Choose one...");
  for (const auto& code : app_config().error_codes) error_combo_->addItem(QString::fromStdString(code));
  // Connected after the items are in: the first item added to an empty box changes its current
  // text and would already send the signal.
  connect(
      error_combo_, &QComboBox::currentTextChanged, this,
      glyphora::ui::guard<const QString&>(reporter(), [this](const QString& text) { on_error_code_changed(text); }));
  r3->addWidget(error_combo_);
  add_button(r3, Command::skip_trial);
  add_button(r3, Command::prev_trial);
  add_button(r3, Command::choose_trial);

  auto* r4 = row();
  r4->addWidget(new QLabel("User response:"));
  response_field_ = new QLineEdit;
  response_field_->setObjectName("user_response");
  // Display only: refresh fills it from coding_, and the response itself is typed in the prompt of
  // get_valid_user_response.
  response_field_->setReadOnly(true);
  response_field_->setStyleSheet("background-color: #CFCFCF;");
  response_field_->setFocusPolicy(Qt::ClickFocus);
  r4->addWidget(response_field_);
  add_button(r4, Command::enter_response);
  r4->addWidget(new QLabel("Confirm split/merge:"));
  add_button(r4, Command::confirm);
  add_button(r4, Command::cancel);

  auto* r5 = row();
  add_button(r5, Command::undo);
  add_button(r5, Command::redo);
  add_button(r5, Command::settings);
  add_button(r5, Command::quit);
}

// Keeps a pointer to the coding, not a copy, so the caller's object has to live as long as it is
// shown here.
void TrialEncodingWindow::show_coding(TrialCoding& coding, const QString& session_place) {
  // A new trial, or a new part of one, starts fitted; an edit keeps the zoom.
  const std::pair<const rawsession::RawTrial*, int> shown{&coding.trial(), coding.sub_trial_num()};
  if (shown != zoomed_for_) view_->fit();
  zoomed_for_ = shown;
  coding_ = &coding;
  // Lets a window that has been ended be shown again, with closeEvent refusing to close it once
  // more.
  ended_ = false;
  session_place_ = session_place;
  if (!room_ && !own_coding_) {
    // The drawing takes what the controls leave of the screen.
    view_->setFixedSize(0, 0);
    // Measured once, with the view at size 0 so that only the controls count. Later trials reuse
    // the value, and refresh gives the view its size.
    room_ = glyphora::ui::drawing_room(*this);
  }
  refresh();
}

// Called after edits and at each showing. The selection is dropped first, because its selector was
// made for the drawing and the part that are now being replaced.
void TrialEncodingWindow::refresh() {
  drop_selection();
  const Segmentation& part = coding_->part();
  replay_->set_characters(part);
  strip_->set_part(part);
  // Hidden until the next hover, since the sample it ringed may have moved or gone with the edit.
  if (marker_) marker_->setVisible(false);
  const rawsession::RawTrial& trial = coding_->trial();
  int n_with_points = 0;
  // Each character with points adds 1; those without are left out of the title and of the button
  // checks below.
  for (std::size_t c = 0; c < part.characters.size(); ++c) n_with_points += part.has_points(c);
  const int n_strokes = static_cast<int>(ink_strokes_with_points(part).size());
  // One-pass substitution: a target holding "%1" stays as it is.
  setWindowTitle(QString("%1Trial #%2, target=%3 (%4 characters, %5 strokes)")
                     .arg(title_prefix_ ? *title_prefix_ + "    " : QString(), QString::number(trial.trial_id),
                          QString::fromStdString(trial.stimulus), QString::number(n_with_points),
                          QString::number(n_strokes)));
  // Both commands need two characters. A disabled button also blocks the command's key, because
  // run_command checks it.
  button(Command::merge_chars)->setEnabled(n_with_points >= 2);
  button(Command::split_trial)->setEnabled(n_with_points >= 2);
  {
    // As a new window: no error code chosen, the extending box as set.
    const QSignalBlocker block_combo(error_combo_), block_box(show_extending_);
    // The blockers are needed: a change of the box by setChecked would otherwise run
    // on_show_extending_changed, which clears the response and comes back here through finish.
    error_combo_->clear();  // the settings may have changed the codes
    error_combo_->addItem("Choose one...");
    for (const auto& code : app_config().error_codes) error_combo_->addItem(QString::fromStdString(code));
    show_extending_->setChecked(app_config().show_extending);
  }
  // Set by hand, since the blocked signal could not tell on_error_code_changed that the choice is
  // gone.
  button(Command::accept_error)->setEnabled(false);
  response_field_->setText(QString::fromStdString(coding_->response()));
  target_label_->setText(QString::fromStdString(trial.stimulus));
  typed_response_->setText(coding_->response().empty()
                               ? QString("no response yet")
                               : "response: " + QString::fromStdString(coding_->response()));
  recorded_rc_->setText(QString("recorded as %1").arg(trial.rc ? QString::fromStdString(*trial.rc) : QString("(no code)")));
  set_history(coding_->can_undo(), coding_->can_redo());
  update_status();
  if (room_) {
    // The view keeps the room it took at the first showing, for the whole
    // session: the buttons stay under the mouse; each drawing is fitted
    // inside it and centred.
    const ScreenFit fit = get_expand_ratio(part.ink_points(), *room_, inner_margin, outer_margin);
    // True at the first showing, when the view still has the size 0 used for measuring; after that
    // the sizes match and the layout is left alone.
    if (view_->size() != *room_) {
      view_->setFixedSize(*room_);
      resize(sizeHint());  // the window fits the screen (see drawing_room)
    }
    plot_dots_for_markup(part, *view_, fit.area, fit.ratio, fit.offset, inner_margin, drawing_, coding_->certainty());
  } else if (drawing_.n_dots() > 0) {
    // Without a measured room, the ratio, offset and margin of the earlier plot are used again, so
    // an edit does not change the scale. If nothing has been plotted yet, nothing is drawn here.
    plot_dots_for_markup(part, *view_, view_->size(), drawing_.ratio(), drawing_.offset(), drawing_.margin(), drawing_,
                         coding_->certainty());
  }
}

// The flag has to be set before close(), or closeEvent would ignore the request.
void TrialEncodingWindow::end() {
  ended_ = true;
  close();
}

void TrialEncodingWindow::closeEvent(QCloseEvent* event) {
  if (ended_)
    QMainWindow::closeEvent(event);
  else
    event->ignore();  // the trial stays on screen; Quit ends the session
}

// Makes the button and records it under its command, the place where button() looks it up. A null
// row leaves its placing to the caller. Clicks go to handle_command, the same way as keys, so both
// meet the same checks.
QPushButton* TrialEncodingWindow::add_button(QLayout* row, Command command) {
  auto* b = new QPushButton(command_info(command).caption);
  b->setObjectName(command_info(command).name);
  b->setFocusPolicy(Qt::NoFocus);
  connect(b, &QPushButton::clicked, this, [this, command] { handle_command(command); });
  if (row) row->addWidget(b);
  buttons_[static_cast<std::size_t>(command)] = b;
  return b;
}

QPushButton* TrialEncodingWindow::button(Command command) const { return buttons_[static_cast<std::size_t>(command)]; }

// Gives the guarded handlers a message box on this window for their failures.
glyphora::ui::FailureReporter TrialEncodingWindow::reporter() {
  return glyphora::ui::box_reporter(this, "Error in GlyphoraEncoder");
}

int TrialEncodingWindow::response_length() const { return coding::response_length(characters()); }

// Result and payload are stored before anything else happens, so they can also be read from the
// window afterwards. With on_result set, the receiver decides what comes next and the window
// neither refreshes nor closes by itself. Without it, continue_editing redraws and any other
// result ends the window.
void TrialEncodingWindow::finish(WindowResult result, WindowPayload payload) {
  result_ = result;
  extra_info_ = std::move(payload);
  if (on_result) return on_result(result_, extra_info_);
  if (result == WindowResult::continue_editing) return refresh();
  end();
}

// The message edit returns is dropped here; the deletion of a stroke, which shows it, calls edit
// itself. If edit throws, finish is not reached and the error goes up to handle_command.
void TrialEncodingWindow::edit_and_show(const EditCommand& edit) {
  (void)coding_->edit(edit);
  finish(WindowResult::continue_editing);
}

// The single way in for buttons and keys. An Error is shown in a box and the window stays open
// with its trial; other exceptions are left to guarded and its reporter.
void TrialEncodingWindow::handle_command(Command command) {
  glyphora::ui::guarded(reporter(), [&] {
    try {
      run_command(command);
    } catch (const Error& e) {
      // An editing operation refused inconsistent input: show it, keep the trial.
      glyphora::diag::err() << "Error in command " << command << ": " << e.what() << '\n';
      glyphora::ui::prompter().critical(this, "Error in GlyphoraEncoder", QString::fromStdString(e.what()));
    }
  });
}

void TrialEncodingWindow::run_command(Command command) {
  // Needed for the keys: a click cannot reach a disabled button, but a key press gets here without
  // asking the button.
  if (QPushButton* b = button(command); b && !b->isEnabled()) return;
  const bool selecting = current_command_.has_value();
  // While a selection is open, commands marked this way are ignored rather than replacing it.
  if (selecting && command_info(command).waits_for_selection) return;
  // Handled before the stop below, which would otherwise end a running replay first and then start
  // it anew.
  if (command == Command::replay) return replay_->active() ? replay_->stop() : replay_->start();
  // Every other command works on the whole drawing.
  replay_->stop();
  // These commands edit nothing yet; the edit is made in handle_confirm.
  if (command_info(command).selector != SelectorKind::none) return start_selection_command(command);
  switch (command) {
    case Command::reset_trial:
      if (glyphora::ui::prompter().question(this, "Reset trial", "Are you sure you want to reset the current trial?"))
        finish(WindowResult::reset_trial);
      break;
    case Command::mirror_horizontally:
    case Command::mirror_vertically:
      edit_and_show(mirror_command(command == Command::mirror_horizontally));
      break;
    case Command::accept:
      accept(false);
      break;
    case Command::accept_error:
      accept(true);
      break;
    case Command::skip_trial:
      finish(WindowResult::skip_trial);
      break;
    case Command::prev_trial:
      finish(WindowResult::prev_trial);
      break;
    case Command::choose_trial:
      finish(WindowResult::choose_trial);
      break;
    case Command::enter_response: {
      // The final true asks even when the present response is valid. A cancelled prompt returns
      // the old response, so storing it changes nothing.
      const QString response = get_valid_user_response(user_response(), characters(),
                                                       QString::fromStdString(coding_->trial().stim_chars()), true);
      coding_->set_response(response.toStdString());
      WindowPayload p;
      p.text = response;
      finish(WindowResult::continue_editing, std::move(p));
      break;
    }
    case Command::confirm:
      if (!selecting) break;
      // Confirm always ends the selection: after a failed edit the coder
      // starts again from a plain window, not from the same failing choice.
      try {
        handle_confirm();
      } catch (...) {
        // Cleans up the selection, then passes the error on so that handle_command still shows it.
        handle_cancel();
        throw;
      }
      break;
    case Command::cancel:
      if (selecting) handle_cancel();
      break;
    case Command::settings:
      finish(WindowResult::settings);
      break;
    case Command::quit:
      if (glyphora::ui::prompter().question(this, "Quit", "Are you sure you want to quit GlyphoraEncoder?"))
        finish(WindowResult::quit);
      break;
    case Command::undo:
      // Reached only with the button enabled, and refresh sets that from can_undo; redo works the
      // same way with can_redo.
      coding_->undo();
      finish(WindowResult::continue_editing);
      break;
    case Command::redo:
      coding_->redo();
      finish(WindowResult::continue_editing);
      break;
    default:
      break;
  }
}

bool TrialEncodingWindow::response_ok(const QString& response, int n_chars) const {
  return coding::response_ok(response.toStdString(), n_chars, app_config().response_mandatory);
}

// Asks until the response fits the number of characters. There are two other ways out: cancelling
// returns the response passed in, and an empty answer returns empty without a further check,
// leaving accept to judge it. Each new prompt starts from the same default text, not from the
// rejected answer.
QString TrialEncodingWindow::get_valid_user_response(const QString& response, const Segmentation& characters,
                                                     const QString& target, bool get_if_already_exists) {
  const int n = coding::response_length(characters);
  const QString remembered = response;
  const QString default_text =
      QString::fromStdString(response_default_text(response.toStdString(), target.toStdString(), n));
  QString current = response;
  // Forces one prompt even if the response is already valid; otherwise a valid one is returned
  // unasked.
  bool first = get_if_already_exists;
  while (first || !response_ok(current, n)) {
    first = false;
    const auto answer = glyphora::ui::prompter().get_text(
        this, "Enter response", QString("Please enter a response with exactly %1 characters.").arg(n), default_text);
    if (!answer) return remembered;
    if (answer->isEmpty()) return QString();
    current = *answer;
  }
  return current;
}

// Asks for a response only if acceptance_asks says so. If the answer does not allow acceptance, it
// returns before anything is stored or finished.
void TrialEncodingWindow::accept(bool as_error) {
  QString response = user_response();
  if (acceptance_asks(as_error, response.toStdString(), response_length(), app_config().response_mandatory)) {
    response = get_valid_user_response(user_response(), characters(),
                                       QString::fromStdString(coding_->trial().stim_chars()), false);
    if (!answer_accepts(as_error, response.toStdString())) return;  // the window stays open
  }
  // Stored before finish, so that the receiver of the result finds the response in the coding.
  coding_->set_response(response.toStdString());
  WindowPayload p;
  // The error button is enabled only for a configured code, so this is not the "Choose one..."
  // entry.
  if (as_error) p.text = error_combo_->currentText();
  finish(WindowResult::next_trial, std::move(p));
}

// Puts the window into selection mode: current_command_ says what will be done, and selector_
// collects the clicks that say to what. The kind of selector comes from the command's entry in the
// table, and handle_confirm casts to that same kind, so the two have to be changed together.
void TrialEncodingWindow::start_selection_command(Command command) {
  const CommandInfo& c = command_info(command);
  if (c.prompt) instructions_->setText(c.prompt);
  current_command_ = command;
  update_status();
  switch (c.selector) {
    case SelectorKind::consecutive_pair:
      selector_ = std::make_unique<CharsSelectorConsecutivePair>(drawing_, characters());
      break;
    case SelectorKind::single_stroke:
      // Only strokes with ink and points are offered.
      selector_ = std::make_unique<SingleStrokeSelector>(drawing_, characters(), ink_strokes_with_points(characters()));
      break;
    case SelectorKind::multi_stroke:
      selector_ = std::make_unique<MultiStrokeSelector>(drawing_, characters());
      break;
    case SelectorKind::char_series:
      selector_ = std::make_unique<CharSeriesSelector>(drawing_, characters());
      break;
    case SelectorKind::any_pair:
      selector_ = std::make_unique<CharSelectorAnyPair>(drawing_, characters());
      break;
    case SelectorKind::boundary:
      selector_ = std::make_unique<BoundarySelector>(drawing_, characters(), app_config().proposal == Proposal::letters,
                                                     app_config().dot_radius);
      break;
    case SelectorKind::none:
      break;
  }
}

// Forgets the selection without calling the selector's cleanup; refresh, which calls this, goes on
// to plot the drawing anew where there is one.
void TrialEncodingWindow::drop_selection() {
  instructions_->setText(QString(200, ' '));  // as at the start
  current_command_.reset();
  selector_.reset();
}

void TrialEncodingWindow::handle_cancel() {
  instructions_->setText("");
  current_command_.reset();
  // The drawing stays as it is after a cancel, so the selector has to clean up after itself, and
  // before it is destroyed.
  if (selector_) selector_->cleanup();
  selector_.reset();
  update_status();
}

void TrialEncodingWindow::set_history(bool can_undo, bool can_redo) {
  button(Command::undo)->setEnabled(can_undo);
  button(Command::redo)->setEnabled(can_redo);
}

void TrialEncodingWindow::set_session_place(const QString& place) {
  session_place_ = place;
  update_status();
}

namespace {

// With no default branch, a compiler that warns about enum switches can point out a kind added
// later; until it gets a case, its text is empty.
const char* waits_for(SelectorKind kind) {
  switch (kind) {
    case SelectorKind::single_stroke:
      return "an ink stroke";
    case SelectorKind::multi_stroke:
      return "a character and one of its ink strokes";
    case SelectorKind::consecutive_pair:
      return "two neighbouring characters";
    case SelectorKind::char_series:
      return "the last character of the first part";
    case SelectorKind::any_pair:
      return "two groups to connect, or one to disconnect";
    case SelectorKind::boundary:
      return "the dot a boundary moves to";
    case SelectorKind::none:
      break;
  }
  return "";
}

}  // namespace

// Composes the line from session_place_ and current_command_, so it has to be called after either
// changes.
void TrialEncodingWindow::update_status() {
  QString command = "No command in progress";
  if (current_command_) {
    const CommandInfo& c = command_info(*current_command_);
    // Brackets in a caption are taken out for the sentence: "(A)bc" would read "Abc".
    command = QString("%1: waits for %2; Enter confirms, Esc cancels")
                  .arg(QString(c.caption).remove('(').remove(')'), waits_for(c.selector));
  }
  status_line_->setText(session_place_.isEmpty() ? command : session_place_ + "   |   " + command);
}

// Reads the finished selection and makes one edit from it. Each cast relies on
// start_selection_command having made the selector that belongs to the command. With nothing
// chosen, most branches finish with continue_editing and change no strokes or characters.
void TrialEncodingWindow::handle_confirm() {
  const std::optional<Command> command = current_command_;
  if (command == Command::split_char) {
    auto* s = static_cast<MultiStrokeSelector*>(selector_.get());
    if (!s->selected_char) return finish(WindowResult::continue_editing);
    // Only selected_char was tested, so this relies on the selector setting the stroke along with
    // it.
    edit_and_show(split_character_command(*s->selected_char, *s->selected_stroke));
  } else if (command == Command::merge_chars) {
    auto* s = static_cast<CharsSelectorConsecutivePair*>(selector_.get());
    if (!s->selected) return finish(WindowResult::continue_editing);
    edit_and_show(merge_characters_command(*s->selected));
  } else if (command == Command::split_stroke) {
    auto* s = static_cast<SingleStrokeSelector*>(selector_.get());
    if (!s->selected) return finish(WindowResult::continue_editing);
    // Where to cut is chosen in the dialog; a cut made is one edit.
    const std::size_t stroke = *s->selected;
    coding_->set_response({});
    const auto cuts = SplitStrokeDialog::run_cuts(coding_->part(), stroke, inner_margin, outer_margin);
    // An empty list means cancelled or no dot chosen; either way no cut is made.
    if (cuts.empty()) return finish(WindowResult::continue_editing);
    edit_and_show(split_stroke_command(stroke, cuts));
  } else if (command == Command::split_trial) {
    auto* s = static_cast<CharSeriesSelector*>(selector_.get());
    if (!s->selected) return finish(WindowResult::continue_editing);
    edit_and_show(split_trial_command(*s->selected));
  } else if (command == Command::move_boundary) {
    const auto moves = static_cast<BoundarySelector*>(selector_.get())->moves();
    if (moves.empty()) return finish(WindowResult::continue_editing);
    // The moves go in together as a single edit.
    edit_and_show(move_boundaries_command(moves));
  } else if (command == Command::set_extending_chars) {
    auto* s = static_cast<CharSelectorAnyPair*>(selector_.get());
    if (s->selected_chars.empty()) return finish(WindowResult::continue_editing);
    // The second argument is true to connect and false to disconnect: two selected groups give
    // true, a single one gives false.
    edit_and_show(extending_command(s->selected_chars, s->n_selected() != 1));
  } else if (command == Command::delete_stroke) {
    auto* s = static_cast<SingleStrokeSelector*>(selector_.get());
    // A deletion can be refused with a message or fail with an Error. Both are shown here instead
    // of in handle_command, so that the response is still cleared and the window refreshed
    // afterwards.
    try {
      // Without a selection the deletion fails as for a stroke not in the trial.
      const std::string message =
          coding_->edit(delete_stroke_command(s->selected.value_or(std::numeric_limits<std::size_t>::max())));
      if (!message.empty())
        glyphora::ui::prompter().critical(this, "Invalid deletion attempt", QString::fromStdString(message));
    } catch (const Error& e) {
      glyphora::diag::err() << "Error when trying to delete a character: " << e.what() << '\n';
      glyphora::ui::prompter().critical(this, "Error in GlyphoraEncoder",
                                        QString("Error when trying to delete a character: %1").arg(e.what()));
    }
    coding_->set_response({});
    finish(WindowResult::continue_editing);
  }
}

void TrialEncodingWindow::on_graph_clicked(QPointF pos) {
  // Outside a selection, clicks on the drawing do nothing.
  if (selector_) selector_->clicked(pos);
}

void TrialEncodingWindow::on_graph_hovered(QPointF pos) {
  // The drawn dot under the pointer, within a few pixels.
  constexpr double reach = 8.0 * 8.0;
  std::optional<std::size_t> nearest;
  // Squared distance to beat, at first the limit of 8 pixels. A dot 3 across and 4 down gives 25
  // and counts; one 9 pixels away gives 81 and does not. On a tie the later sample wins.
  double best = reach;
  const Segmentation& part = characters();
  for (const StrokeRange& st : part.strokes) {
    if (!st.on_paper) continue;
    for (std::size_t i = st.begin; i < st.end; ++i)
      if (const DrawnDot* d = drawing_.dot(i)) {
        const double dd = distance2(*d, pos);
        if (dd <= best) std::tie(nearest, best) = std::pair{i, dd};
      }
  }
  mark_sample(nearest);
}

// Marks the sample in the strip and in the drawing, whichever of them the mouse is over. A sample
// without a drawn dot is passed to the strip, but its ring in the drawing is hidden.
void TrialEncodingWindow::mark_sample(std::optional<std::size_t> sample) {
  strip_->set_marked(sample);
  const DrawnDot* d = sample ? drawing_.dot(*sample) : nullptr;
  if (!d) {
    if (marker_) marker_->setVisible(false);
    return;
  }
  // The ring is made once for a scene and then moved and shown or hidden, instead of being added
  // at each mouse move.
  if (!marker_ || marker_->scene() != view_->scene()) {
    marker_ = view_->scene()->addEllipse(QRectF(), QPen(QColor("#FF3030"), 2), Qt::NoBrush);
    // Above items left at the default z value of 0, so dots do not cover the ring.
    marker_->setZValue(2);
  }
  // Leaves a gap around the dot: a dot radius of 6 gives a ring radius of 10.
  const double r = app_config().dot_radius + 4;
  marker_->setRect(d->screen_x - r, d->screen_y - r, 2 * r, 2 * r);
  marker_->setVisible(true);
}

// The choice goes into the shared settings, so refresh sets the same state for the next trial. The
// response is cleared before the window is shown again.
void TrialEncodingWindow::on_show_extending_changed(bool checked) {
  app_config().show_extending = checked;
  coding_->set_response({});
  finish(WindowResult::continue_editing);
}

void TrialEncodingWindow::on_error_code_changed(const QString& text) {
  // Compared with the configured codes, so neither "Choose one..." nor an empty box enables the
  // button.
  bool known = false;
  for (const auto& code : app_config().error_codes) known = known || text == QString::fromStdString(code);
  button(Command::accept_error)->setEnabled(known);
}

// The order of the checks decides who gets a key: undo and redo, then a running replay, the
// boundary arrows, Enter and Escape, zoom, and last the command letters. What none of them takes
// goes to the base class.
void TrialEncodingWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (event->modifiers() & Qt::ControlModifier) {
    // The letter keys Z and Y, also where the Hebrew layout gives zayin and tet.
    const bool z = key == Qt::Key_Z || key == 0x05D6;
    const bool y = key == Qt::Key_Y || key == 0x05D8;
    if (z || y) {
      // Ctrl+Y and Ctrl+Shift+Z redo; Ctrl+Z alone undoes.
      handle_command(y || (event->modifiers() & Qt::ShiftModifier) ? Command::redo : Command::undo);
      event->accept();
      return;
    }
  }
  // Escape belongs first to a command in progress, which it cancels further down; it stops the
  // replay only when there is none.
  if (replay_->active() && (key == Qt::Key_Space || (key == Qt::Key_Escape && !current_command_))) {
    if (key == Qt::Key_Space)
      replay_->toggle_pause();
    else
      replay_->stop();
    event->accept();
    return;
  }
  if (current_command_ == Command::move_boundary) {
    // The keyboard moves the boundary a dot at a time and picks another.
    auto* s = static_cast<BoundarySelector*>(selector_.get());
    const bool left = key == Qt::Key_Left, right = key == Qt::Key_Right;
    const bool up = key == Qt::Key_Up, down = key == Qt::Key_Down;
    // Right and Down go forward, Left and Up back. Other keys fall through, so Enter and Escape
    // still end the selection.
    if (left || right) s->step(right ? 1 : -1);
    if (up || down) s->next_boundary(down ? 1 : -1);
    if (left || right || up || down) {
      event->accept();
      return;
    }
  }
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (current_command_ && (enter || key == Qt::Key_Escape)) {
    handle_command(enter ? Command::confirm : Command::cancel);
    event->accept();
    return;
  }
  // Without a selection, Enter and Escape are taken and do nothing.
  if (enter || key == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // Lower case, so that Shift or Caps Lock does not hide a command letter from the lookup in
  // keys_.
  const QString text = event->text().toLower();
  // Zoom around the pointer (or the middle), and fit again: the same keys in both layouts.
  if (text == "+" || text == "=" || text == "-" || text == "0") {
    // The key event carries no mouse position, so the pointer is read from the screen; outside the
    // view, the middle is used instead.
    const QPoint pointer = view_->mapFromGlobal(QCursor::pos());
    const QPointF around = view_->rect().contains(pointer) ? QPointF(pointer) : QPointF(view_->rect().center());
    // The two factors cancel out (1.25 * 0.8 = 1), so + followed by - leads back to the same
    // scale.
    if (text == "0")
      view_->fit();
    else
      view_->zoom(text == "-" ? 0.8 : 1.25, around);
    event->accept();
    return;
  }
  if (!text.isEmpty()) {
    const auto it = keys_.find(text);
    if (it != keys_.end()) {
      handle_command(it.value());
      event->accept();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace glyphora::coding::ui
