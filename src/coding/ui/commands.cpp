/*
 * Gives printable text for commands, window results and trial outcomes. A command's name comes
 * from its row in command_table, those of the two result enums from a switch each, and the stream
 * operators print them.
 */
#include "coding/ui/commands.hpp"

#include <ostream>

namespace glyphora::coding::ui {

std::string_view name(WindowResult r) {
  // No default case, so a compiler with switch warnings can point out an enumerator left without a
  // name.
  switch (r) {
    case WindowResult::continue_editing: return "continue";
    case WindowResult::next_trial: return "next_trial";
    case WindowResult::skip_trial: return "skip_trial";
    case WindowResult::prev_trial: return "prev_trial";
    case WindowResult::choose_trial: return "choose_trial";
    case WindowResult::reset_trial: return "reset_trial";
    case WindowResult::settings: return "settings";
    case WindowResult::quit: return "quit";
  }
  // Reached only by a value outside the enum.
  return "?";
}

std::string_view name(TrialOutcome o) {
  switch (o) {
    case TrialOutcome::next: return "next";
    case TrialOutcome::prev: return "prev";
    case TrialOutcome::choose_trial: return "choose_trial";
    case TrialOutcome::quit: return "quit";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, Command c) { return os << command_info(c).name; }
std::ostream& operator<<(std::ostream& os, WindowResult r) { return os << name(r); }
std::ostream& operator<<(std::ostream& os, TrialOutcome o) { return os << name(o); }

}  // namespace glyphora::coding::ui
