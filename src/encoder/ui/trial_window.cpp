/*
 * Shows one trial in a window where the user edits it and decides what becomes of it. Buttons and
 * keys both end in handle_command, which starts a selection, acts at once, or calls finish.
 * Finishing stores a result word and a payload and closes the window, leaving the next step to the
 * code that reads them. A selection creates a selector that receives the clicks; Confirm applies
 * its choice and finishes, while Cancel drops it and keeps the window open. While current_command_
 * is set, a selection is in progress, and this changes which commands and keys are accepted.
 */
#include "encoder/ui/trial_window.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <iostream>

#include "common/diagnostics.hpp"

#include "common/error.hpp"
#include "encoder/ui/settings.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

namespace {

// Commands that do nothing while a selection is in progress.
bool waits(const std::string& c) {
  // The two rotations are listed besides the selection commands. Others, such as accept,
  // skip_trial and quit, still work in the middle of a selection.
  return c == "split_trial" || c == "split_stroke" || c == "delete_stroke" || c == "rotate_hor" ||
         c == "rotate_ver" || c == "split_char" || c == "merge_chars" || c == "set_extending_chars";
}

// A command added here also belongs in waits; otherwise it could replace a running selector
// without its cleanup, and the green would stay. It needs a prompt and a selector in
// start_selection_command too.
bool is_selection(const std::string& c) {
  return c == "split_trial" || c == "split_stroke" || c == "delete_stroke" || c == "split_char" ||
         c == "merge_chars" || c == "set_extending_chars";
}

// English key, then the Hebrew letter on the same key.
struct Shortcut {
  // Must equal the name given to add_button, because handle_command uses it to find the button and
  // its enabled state.
  const char* command;
  const char* key;
  // Null when the command has no second key; the constructor then registers the English one alone.
  const char* hebrew;
};
const Shortcut shortcuts[] = {
    {"reset_trial", "r", "\u05E8"},   {"split_trial", "t", "\u05D0"},  {"split_stroke", "s", "\u05D3"},
    {"delete_stroke", "d", "\u05D2"}, {"rotate_hor", "h", "\u05D9"},   {"rotate_ver", "v", "\u05D4"},
    {"split_char", "c", "\u05D1"},    {"merge_chars", "m", "\u05E6"},  {"set_extending_chars", "x", "\u05E1"},
    {"accept", "a", "\u05E9"},        {"accept_error", "o", "\u05DD"}, {"skip_trial", "k", "\u05DC"},
    {"prev_trial", "p", "\u05E4"},    {"choose_trial", "g", "\u05E2"}, {"settings", "e", "\u05E7"},
    {"quit", "q", nullptr},
};

// Counts whole characters rather than UTF-16 units: a symbol outside the basic plane has size 2 in
// a QString but counts as 1 here.
int code_points(const QString& s) { return static_cast<int>(s.toUcs4().size()); }

// Leaves out strokes without points, which have no dot that a click could be near.
std::vector<UiStrokePtr> ink_strokes_with_points(const UiCharacters& characters) {
  std::vector<UiStrokePtr> out;
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      if (s->on_paper && !s->trajectory.empty()) out.push_back(s);
  return out;
}

}  // namespace

TrialEncodingWindow::TrialEncodingWindow(const recorder::RawTrial& trial, UiCharacters characters, int,
                                         QSize screen_size, QString response, std::optional<QString> title_prefix)
    : trial_(trial), characters_(std::move(characters)), screen_size_(screen_size), user_response_(std::move(response)) {
  int n_with_points = 0;
  // Extending characters are included in this count, unlike in response_length.
  for (const auto& c : characters_) n_with_points += c->has_points();
  const int n_strokes = static_cast<int>(ink_strokes_with_points(characters_).size());
  // One-pass substitution: a target holding "%1" stays as it is.
  setWindowTitle(QString("%1Trial #%2, target=%3 (%4 characters, %5 strokes)")
                     .arg(title_prefix ? *title_prefix + "    " : QString(), QString::number(trial_.trial_id),
                          QString::fromStdString(trial_.stimulus), QString::number(n_with_points),
                          QString::number(n_strokes)));

  auto* central = new QWidget(this);
  // The buttons, the checkbox and the combo box refuse focus, so letters typed after using them
  // still reach keyPressEvent instead of operating the control.
  central->setFocusPolicy(Qt::StrongFocus);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);

  instructions_ = new QLabel(QString(200, ' '));
  instructions_->setObjectName("instructions");
  instructions_->setStyleSheet("color: white; font-size: 16px;");
  layout->addWidget(instructions_);

  view_ = new glyphora::ui::GraphicsView();
  view_->setObjectName("graphics_view");
  view_->setFixedSize(screen_size_);
  connect(view_, &glyphora::ui::GraphicsView::clicked, this, &TrialEncodingWindow::on_graph_clicked);
  layout->addWidget(view_);

  auto row = [&]() {
    auto* r = new QHBoxLayout();
    layout->addLayout(r);
    return r;
  };
  auto* r1 = row();
  r1->addWidget(new QLabel("Trial-level: "));
  add_button(r1, "(R)eset current trial", "reset_trial");
  add_button(r1, "Split (T)rial", "split_trial");
  r1->addWidget(new QLabel("Stroke-level: "));
  add_button(r1, "Split (S)troke", "split_stroke");
  add_button(r1, "(D)elete stroke", "delete_stroke");
  r1->addWidget(new QLabel("Rotate trial: "));
  add_button(r1, "(H)orizontally", "rotate_hor");
  add_button(r1, "(V)ertically", "rotate_ver");

  auto* r2 = row();
  r2->addWidget(new QLabel("Character-level: "));
  add_button(r2, "Split (C)har", "split_char");
  add_button(r2, "(M)erge chars", "merge_chars");
  add_button(r2, "E(x)tend char", "set_extending_chars");
  show_extending_ = new QCheckBox("Show extending chars");
  show_extending_->setObjectName("show_extending");
  show_extending_->setFocusPolicy(Qt::NoFocus);
  show_extending_->setChecked(app_config().show_extending);  // before connecting: not a toggle
  connect(show_extending_, &QCheckBox::toggled, this, &TrialEncodingWindow::on_show_extending_changed);
  r2->addWidget(show_extending_);

  auto* r3 = row();
  r3->addWidget(new QLabel("Navigation / decision: "));
  add_button(r3, "(A)ccept as OK", "accept");
  // Stays disabled until on_error_code_changed sees a configured code. This blocks the shortcut as
  // well, since handle_command checks the button.
  add_button(r3, "Err(o)r:", "accept_error")->setEnabled(false);
  error_combo_ = new QComboBox();
  error_combo_->setObjectName("error_codes");
  error_combo_->setFocusPolicy(Qt::NoFocus);
  error_combo_->addItem("Choose one...");
  for (const auto& code : app_config().error_codes) error_combo_->addItem(QString::fromStdString(code));
  // Connected after the list is filled, so that the first item becoming current does not call the
  // handler.
  connect(error_combo_, &QComboBox::currentTextChanged, this, &TrialEncodingWindow::on_error_code_changed);
  r3->addWidget(error_combo_);
  add_button(r3, "s(K)ip current trial", "skip_trial");
  add_button(r3, "(P)revious trial", "prev_trial");
  add_button(r3, "(G)o to specific trial", "choose_trial");

  auto* r4 = row();
  r4->addWidget(new QLabel("User response:"));
  response_field_ = new QLineEdit(user_response_);
  response_field_->setObjectName("user_response");
  // The text is changed only through the Update command, which checks its length.
  response_field_->setReadOnly(true);
  response_field_->setStyleSheet("background-color: #CFCFCF;");
  response_field_->setFocusPolicy(Qt::ClickFocus);
  r4->addWidget(response_field_);
  add_button(r4, "Update...", "enter_response");
  r4->addWidget(new QLabel("Confirm split/merge:"));
  add_button(r4, "Confirm", "confirm");
  add_button(r4, "Cancel", "cancel");

  auto* r5 = row();
  add_button(r5, "S(E)ttings", "settings");
  add_button(r5, "(Q)uit GlyphoraEncoder", "quit");

  // Merging and splitting a trial both need two characters with points. Disabling the buttons
  // switches off their keys too.
  if (n_with_points < 2) {
    button("merge_chars")->setEnabled(false);
    button("split_trial")->setEnabled(false);
  }
  for (const auto& s : shortcuts) {
    keys_.insert(QString::fromUtf8(s.key), s.command);
    if (s.hebrew) keys_.insert(QString::fromUtf8(s.hebrew), s.command);
  }
  // The view alone has the full given size, so the window must be larger to hold the rows around
  // it: 1000x600 gives 1050x900.
  resize(screen_size_.width() + 50, screen_size_.height() + 300);
}

// The command serves as object name, as key for button() and as the argument of the click handler.
// The handler captures it by value, because the reference ends with this call.
QPushButton* TrialEncodingWindow::add_button(QLayout* row, const QString& caption, const std::string& command) {
  auto* b = new QPushButton(caption);
  b->setObjectName(QString::fromStdString(command));
  b->setFocusPolicy(Qt::NoFocus);
  connect(b, &QPushButton::clicked, this, [this, command] { handle_command(command); });
  row->addWidget(b);
  buttons_.emplace_back(command, b);
  return b;
}

// Returns null for a command without a button; handle_command treats that as enabled.
QPushButton* TrialEncodingWindow::button(const std::string& command) const {
  for (const auto& [c, b] : buttons_)
    if (c == command) return b;
  return nullptr;
}

// Expected number of symbols in the response. An extending character belongs to its base and adds
// nothing: characters 1, 2 extending 1, and 3 give 2.
int TrialEncodingWindow::response_length() const {
  int n = 0;
  for (const auto& c : characters_)
    if (c->has_points() && !c->extends) ++n;
  return n;
}

// Result and payload are set before close, so whoever continues once the window closes finds them
// in place.
void TrialEncodingWindow::finish(const std::string& result, WindowPayload payload) {
  result_ = result;
  extra_info_ = std::move(payload);
  close();
}

void TrialEncodingWindow::handle_command(const std::string& command) {
  // Keys arrive here without passing through the button, so its disabled state has to be checked
  // by hand.
  if (QPushButton* b = button(command); b && !b->isEnabled()) return;
  const bool selecting = !current_command_.empty();
  if (selecting && waits(command)) return;
  try {
    if (is_selection(command)) {
      start_selection_command(command);
    } else if (command == "reset_trial") {
      // The reset is not done here: a confirmed question only reports the wish through the result.
      if (glyphora::ui::prompter().question(this, "Reset trial", "Are you sure you want to reset the current trial?"))
        finish("reset_trial");
    } else if (command == "rotate_hor" || command == "rotate_ver") {
      if (command == "rotate_hor")
        rotate_horizontally(characters_);
      else
        rotate_vertically(characters_);
      // The rotation changes characters_ in place, and the payload carries it as one list.
      // Splitting a trial reports the same result with two lists.
      WindowPayload p;
      p.lists.push_back(characters_);
      finish("replace_trial", std::move(p));
    } else if (command == "accept") {
      accept(false);
    } else if (command == "accept_error") {
      accept(true);
    } else if (command == "skip_trial") {
      finish("skip_trial");
    } else if (command == "prev_trial") {
      finish("prev_trial");
    } else if (command == "choose_trial") {
      finish("choose_trial");
    } else if (command == "enter_response") {
      // The last argument forces one prompt even if the present response already fits. If the
      // prompt is cancelled, the old response comes back and is passed on unchanged.
      const QString response = get_valid_user_response(user_response_, characters_,
                                                        QString::fromStdString(trial_.stim_chars()), true);
      WindowPayload p;
      p.text = response;
      finish("rerun", std::move(p));
    } else if (command == "confirm") {
      // Confirm and Cancel can be pressed at any time but act only during a selection; without one
      // there is no selector to read.
      if (selecting) handle_confirm();
    } else if (command == "cancel") {
      if (selecting) handle_cancel();
    } else if (command == "settings") {
      finish("settings");
    } else if (command == "quit") {
      if (glyphora::ui::prompter().question(this, "Quit", "Are you sure you want to quit GlyphoraEncoder?"))
        finish("quit");
    }
  } catch (const Error& e) {
    // An editing operation refused inconsistent input: show it, keep the trial.
    glyphora::diag::err() << "Error in command " << command << ": " << e.what() << '\n';
    glyphora::ui::prompter().critical(this, "Error in GlyphoraEncoder", QString::fromStdString(e.what()));
  }
}

// An empty response passes only when responses are optional. Any other must match in length: with
// 3 characters "abc" passes and "ab" does not.
bool TrialEncodingWindow::response_ok(const QString& response, int n_chars) const {
  if (response.isEmpty()) return app_config().response_mandatory == ResponseMandatory::Optional;
  return code_points(response) == n_chars;
}

// Asks until the response fits. With 3 characters, "12" leads to a prompt, the answer "1234" to
// another one, and "123" is returned. A response that already fits is returned without a prompt,
// unless the last argument is true.
QString TrialEncodingWindow::get_valid_user_response(const QString& response, const UiCharacters& characters_with_points,
                                                     const QString& target, bool get_if_already_exists) {
  int n = 0;
  for (const auto& c : characters_with_points)
    if (c->has_points() && !c->extends) ++n;
  // What Cancel gives back is the response passed in, not the latest rejected answer.
  const QString remembered = response;
  // The target is offered as a default only when there is no response yet and its length matches
  // the number of characters; otherwise the field starts empty.
  const QString default_text = response.isEmpty() && code_points(target) == n ? target : QString();
  QString current = response;
  bool first = get_if_already_exists;
  while (first || !response_ok(current, n)) {
    first = false;
    const auto answer = glyphora::ui::prompter().get_text(
        this, "Enter response", QString("Please enter a response with exactly %1 characters.").arg(n), default_text);
    if (!answer) return remembered;
    // An empty answer ends the loop without the length check, so the caller has to decide whether
    // empty is acceptable.
    if (answer->isEmpty()) return QString();
    current = *answer;
  }
  return current;
}

void TrialEncodingWindow::accept(bool as_error) {
  // Accepting as OK asks for a response unless responses are optional; accepting as an error asks
  // only when they are mandatory for all.
  const ResponseMandatory mode = app_config().response_mandatory;
  const QString target = QString::fromStdString(trial_.stim_chars());
  QString response = user_response_;
  if (!as_error) {
    if (mode != ResponseMandatory::Optional) {
      response = get_valid_user_response(user_response_, characters_, target, false);
      if (response.isEmpty()) return;  // the window stays open
    }
  } else if (mode == ResponseMandatory::MandatoryForAll) {
    // Unlike in the OK case, an empty response does not stop the error from being recorded.
    response = get_valid_user_response(user_response_, characters_, target, false);
  }
  user_response_ = response;
  WindowPayload p;
  // The payload text carries the error code here. The response itself is kept in user_response_.
  if (as_error) p.text = error_combo_->currentText();
  finish("next_trial", std::move(p));
}

void TrialEncodingWindow::start_selection_command(const std::string& command) {
  struct Mode {
    const char* command;
    const char* prompt;
  };
  static const Mode modes[] = {
      {"merge_chars", "Select the characters to merge. ENTER=confirm, ESC=abort"},
      {"split_stroke", "Select a stroke to split. ENTER=confirm, ESC=abort"},
      {"split_char", "Select a character to split to 2 different characters. ENTER=confirm, ESC=abort"},
      {"split_trial", "Select the last character of trial#1. ENTER=confirm, ESC=abort"},
      {"set_extending_chars",
       "Select 2 characters to connect as extending, or 1 char to un-extend. ENTER=confirm, ESC=abort"},
      {"delete_stroke", "Select a stroke to delete. ENTER=confirm, ESC=abort"},
  };
  for (const auto& m : modes)
    if (command == m.command) instructions_->setText(m.prompt);
  // From here on, the commands listed in waits are ignored, and Enter and Escape mean Confirm and
  // Cancel.
  current_command_ = command;
  // The selector type chosen for a command must match the static_cast for it in handle_confirm.
  // The cast is unchecked, so a mismatch would be undefined behaviour.
  if (command == "merge_chars")
    selector_ = std::make_unique<_CharsSelectorConsecutivePair>(drawing_, characters_);
  else if (command == "split_stroke" || command == "delete_stroke")
    selector_ = std::make_unique<_SingleStrokeSelector>(drawing_, ink_strokes_with_points(characters_));
  else if (command == "split_char")
    selector_ = std::make_unique<_MultiStrokeSelector>(drawing_, characters_);
  else if (command == "split_trial")
    selector_ = std::make_unique<_CharSeriesSelector>(drawing_, characters_);
  else if (command == "set_extending_chars")
    selector_ = std::make_unique<_CharSelectorAnyPair>(drawing_, characters_);
}

void TrialEncodingWindow::handle_cancel() {
  instructions_->setText("");
  current_command_.clear();
  // Colours are restored while the selector still exists, since it alone knows what it may have
  // painted.
  if (selector_) selector_->cleanup();
  selector_.reset();
}

// Each branch ends in finish, so the highlight is not removed and current_command_ is not cleared:
// the window closes.
void TrialEncodingWindow::handle_confirm() {
  const std::string command = current_command_;
  if (command == "split_char") {
    auto* s = static_cast<_MultiStrokeSelector*>(selector_.get());
    characters_ = split_character(characters_, s->selected_char, s->selected_stroke);
    finish("continue");
  } else if (command == "merge_chars") {
    auto* s = static_cast<_CharsSelectorConsecutivePair*>(selector_.get());
    // Confirming without a choice merges nothing but still closes the window.
    if (s->selected) characters_ = merge_characters(characters_, s->selected);
    finish("continue");
  } else if (command == "split_stroke") {
    auto* s = static_cast<_SingleStrokeSelector*>(selector_.get());
    if (!s->selected) return finish("continue");
    WindowPayload p;
    // The stroke is not split here. It travels in the payload, and the reader of the result takes
    // over.
    p.stroke = s->selected;
    finish("split_stroke", std::move(p));
  } else if (command == "split_trial") {
    auto* s = static_cast<_CharSeriesSelector*>(selector_.get());
    if (!s->selected) return finish("continue");
    // The selected character is the last one of the first list.
    auto [first, second] = split_into_2_trials(characters_, s->selected);
    WindowPayload p;
    p.lists = {first, second};
    finish("replace_trial", std::move(p));
  } else if (command == "set_extending_chars") {
    auto* s = static_cast<_CharSelectorAnyPair*>(selector_.get());
    if (s->selected_chars.empty()) return finish("continue");
    // The count is of groups. A base with its extending character is one group and gets
    // disconnected; that group plus another character makes two, which are connected.
    if (s->n_selected() == 1)
      disconnect_extending_characters(s->selected_chars);
    else
      set_extending_characters(characters_, s->selected_chars);
    finish("rerun");
  } else if (command == "delete_stroke") {
    auto* s = static_cast<_SingleStrokeSelector*>(selector_.get());
    // The inner try lets the window finish with "rerun" even after an error. In the outer handler
    // the error would leave it open with the selection still running.
    try {
      auto [chars, message] = delete_stroke(characters_, StrokeSelection{s->selected});
      // A message does not mean that the result is discarded: the returned list is taken over in
      // either case, and the message is shown afterwards.
      characters_ = chars;
      if (!message.empty())
        glyphora::ui::prompter().critical(this, "Invalid deletion attempt", QString::fromStdString(message));
    } catch (const Error& e) {
      glyphora::diag::err() << "Error when trying to delete a character: " << e.what() << '\n';
      glyphora::ui::prompter().critical(this, "Error in GlyphoraEncoder",
                                        QString("Error when trying to delete a character: %1").arg(e.what()));
    }
    finish("rerun");
  }
}

void TrialEncodingWindow::on_graph_clicked(QPointF pos) {
  // Outside a selection there is no selector, and clicks have no effect.
  if (selector_) selector_->clicked(pos);
}

void TrialEncodingWindow::on_show_extending_changed(bool checked) {
  // The choice is written to the shared settings, from which the constructor sets the checkbox, so
  // it outlives this window. The drawing itself changes only with the rerun.
  app_config().show_extending = checked;
  finish("rerun");
}

void TrialEncodingWindow::on_error_code_changed(const QString& text) {
  bool known = false;
  // Comparing with the configured codes, rather than testing for the first entry, disables the
  // button again when the user goes back to "Choose one...".
  for (const auto& code : app_config().error_codes) known = known || text == QString::fromStdString(code);
  button("accept_error")->setEnabled(known);
}

void TrialEncodingWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // The selection case comes first, because the next test swallows the same keys when no selection
  // is running.
  if (!current_command_.empty() && (enter || key == Qt::Key_Escape)) {
    handle_command(enter ? "confirm" : "cancel");
    event->accept();
    return;
  }
  // Outside a selection, Enter and Escape are accepted and do nothing, so they never reach the
  // base class.
  if (enter || key == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // The typed text is used instead of the key code so that Hebrew letters can be looked up. Lower
  // case makes Shift and Caps Lock irrelevant, and keys such as Shift alone yield an empty text.
  const QString text = event->text().toLower();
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

}  // namespace glyphora::encoder::ui
