#pragma once
// The coding window's commands, one table row each (button caption, keys in
// the English and the Hebrew layout, the prompt and the selector of a
// selection mode), and the results with which a coding window closes. Both
// are enums, so a misspelt command or result fails to compile.

#include <array>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace glyphora::coding::ui {

enum class Command {
  reset_trial,
  split_trial,
  split_stroke,
  delete_stroke,
  mirror_horizontally,
  mirror_vertically,
  split_char,
  merge_chars,
  move_boundary,
  set_extending_chars,
  accept,
  accept_error,
  skip_trial,
  prev_trial,
  choose_trial,
  enter_response,
  confirm,
  cancel,
  settings,
  quit,
  undo,
  redo,
  replay,
};

// How a selection mode picks what its command works on.
enum class SelectorKind {
  none,              // not a selection mode
  single_stroke,     // one ink stroke
  multi_stroke,      // a character and a stroke in it
  consecutive_pair,  // the first of two neighbouring characters
  char_series,       // the last character of the first part
  any_pair,          // one or two groups of characters
  boundary,          // a boundary between characters and where it moves
};

struct CommandInfo {
  Command command;
  const char* name;     // the button's object name
  const char* caption;  // the button's text
  const char* key;      // shortcut in the English layout, or nullptr
  const char* hebrew;   // the Hebrew letter on the same key, or nullptr
  const char* prompt;   // the instruction line of a selection mode, or nullptr
  SelectorKind selector;
  bool waits_for_selection;  // does nothing while a selection is in progress
};

inline constexpr std::array<CommandInfo, 23> command_table = {{
    {Command::reset_trial, "reset_trial", "(R)eset current trial", "r", "\u05E8", nullptr, SelectorKind::none, false},
    {Command::split_trial, "split_trial", "Split (T)rial", "t", "\u05D0",
     "Select the last character of trial#1 (click a character: it and those before it become the first part). "
     "ENTER=confirm, ESC=abort", SelectorKind::char_series, true},
    {Command::split_stroke, "split_stroke", "Split (S)troke", "s", "\u05D3",
     "Select a stroke to split (click a stroke: then choose where to cut it). ENTER=confirm, ESC=abort", SelectorKind::single_stroke, true},
    {Command::delete_stroke, "delete_stroke", "(D)elete stroke", "d", "\u05D2",
     "Select a stroke to delete (click a stroke: it is chosen, a second click unchooses it). ENTER=confirm, ESC=abort", SelectorKind::single_stroke, true},
    {Command::mirror_horizontally, "rotate_hor", "(H)orizontally", "h", "\u05D9", nullptr, SelectorKind::none, true},
    {Command::mirror_vertically, "rotate_ver", "(V)ertically", "v", "\u05D4", nullptr, SelectorKind::none, true},
    {Command::split_char, "split_char", "Split (C)har", "c", "\u05D1",
     "Select a character to split to 2 different characters (click a stroke: its character is cut after it). "
     "ENTER=confirm, ESC=abort", SelectorKind::multi_stroke,
     true},
    {Command::merge_chars, "merge_chars", "(M)erge chars", "m", "\u05E6",
     "Select the characters to merge (click a character: it and the next are merged). ENTER=confirm, ESC=abort", SelectorKind::consecutive_pair, true},
    // B and its Hebrew letter (nun) are free in both layouts.
    {Command::move_boundary, "move_boundary", "Move (B)oundary", "b", "\u05E0",
     "Move boundaries (click a dot: the nearest boundary between two characters moves to it; click again for "
     "another; Left/Right: a dot earlier or later, Up/Down: another boundary). ENTER=confirm, ESC=abort",
     SelectorKind::boundary, true},
    {Command::set_extending_chars, "set_extending_chars", "E(x)tend char", "x", "\u05E1",
     "Select 2 characters to connect as extending, or 1 char to un-extend (click a character: it and those extending "
     "it are chosen, a second click unchooses them). ENTER=confirm, ESC=abort",
     SelectorKind::any_pair, true},
    {Command::accept, "accept", "(A)ccept as OK", "a", "\u05E9", nullptr, SelectorKind::none, false},
    {Command::accept_error, "accept_error", "Err(o)r:", "o", "\u05DD", nullptr, SelectorKind::none, false},
    {Command::skip_trial, "skip_trial", "s(K)ip current trial", "k", "\u05DC", nullptr, SelectorKind::none, false},
    {Command::prev_trial, "prev_trial", "(P)revious trial", "p", "\u05E4", nullptr, SelectorKind::none, false},
    {Command::choose_trial, "choose_trial", "(G)o to specific trial", "g", "\u05E2", nullptr, SelectorKind::none,
     false},
    {Command::enter_response, "enter_response", "Update...", nullptr, nullptr, nullptr, SelectorKind::none, false},
    {Command::confirm, "confirm", "Confirm", nullptr, nullptr, nullptr, SelectorKind::none, false},
    {Command::cancel, "cancel", "Cancel", nullptr, nullptr, nullptr, SelectorKind::none, false},
    {Command::settings, "settings", "S(E)ttings", "e", "\u05E7", nullptr, SelectorKind::none, false},
    {Command::quit, "quit", "(Q)uit GlyphoraEncoder", "q", nullptr, nullptr, SelectorKind::none, false},
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, in either layout (the window reads them).
    {Command::undo, "undo", "Undo (Ctrl+Z)", nullptr, nullptr, nullptr, SelectorKind::none, true},
    {Command::redo, "redo", "Redo (Ctrl+Y)", nullptr, nullptr, nullptr, SelectorKind::none, true},
    // L and its Hebrew letter (final kaf) are free in both layouts.
    {Command::replay, "replay", "Rep(l)ay", "l", "\u05DA", nullptr, SelectorKind::none, true},
}};

// The table lists every command once, in the order of the enum.
consteval bool table_in_enum_order() {
  for (std::size_t i = 0; i < command_table.size(); ++i)
    if (static_cast<std::size_t>(command_table[i].command) != i) return false;
  return true;
}
static_assert(table_in_enum_order(), "command_table must list every command in enum order");

constexpr const CommandInfo& command_info(Command c) { return command_table[static_cast<std::size_t>(c)]; }

// How a coding window closed; what goes with it is in its payload.
enum class WindowResult {
  // The window changed the coding (every edit, undo and redo is made by the
  // window on it) or its view: show the trial again.
  continue_editing,
  next_trial,  // accepted (with an error code in the payload, or OK)
  skip_trial,
  prev_trial,
  choose_trial,
  reset_trial,
  settings,
  quit,
};

// What the coding of one trial ends with, for the session loop.
enum class TrialOutcome { next, prev, choose_trial, quit };

std::string_view name(WindowResult r);
std::string_view name(TrialOutcome o);
std::ostream& operator<<(std::ostream& os, Command c);
std::ostream& operator<<(std::ostream& os, WindowResult r);
std::ostream& operator<<(std::ostream& os, TrialOutcome o);

}  // namespace glyphora::coding::ui
