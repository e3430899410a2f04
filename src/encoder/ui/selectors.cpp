/*
 * Turns clicks on the drawing into a selection of strokes or characters and keeps the green
 * highlight in step with it. A click looks up the nearest candidate through the drawing table,
 * updates the public selection fields and recolours. Cleanup only gives base colours back and
 * leaves those fields as they are, so the owner can still read the selection afterwards. The table
 * is held by reference and must outlive the selector.
 */
#include "encoder/ui/selectors.hpp"

#include <algorithm>
#include <set>

namespace glyphora::encoder::ui {

namespace {
const QColor green(GREEN);

// Looks for the same object, not for a character with equal contents.
bool contains(const UiCharacters& list, const UiCharacterPtr& c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// Character 3 and a character 4 that extends 3 both yield 3, so they count as one group.
int group_of(const UiCharacter& c) { return c.extends ? *c.extends : c.char_num; }
}  // namespace

// The inner break adds a character once, however many of its strokes have points. The order of the
// input is kept.
UiCharacters characters_with_ink_points(const UiCharacters& characters) {
  UiCharacters out;
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      if (s->on_paper && !s->trajectory.empty()) {
        out.push_back(c);
        break;
      }
  return out;
}

// --- strokes --------------------------------------------------------------------------

SingleStrokeSelector::SingleStrokeSelector(const DrawingTable& table, std::vector<UiStrokePtr> candidates)
    : Selector(table), candidates_(std::move(candidates)) {}

void SingleStrokeSelector::clicked(QPointF coord) {
  const UiStrokePtr nearest = _find_stroke_closest_to(candidates_, coord, table_);
  if (!nearest) return;
  // Clicking the selected stroke again deselects it. As the nearest candidate counts at any
  // distance, with a single candidate every second click clears the selection.
  if (nearest == selected) {
    _set_stroke_color(*selected, std::nullopt, table_);
    selected.reset();
    return;
  }
  if (selected) _set_stroke_color(*selected, std::nullopt, table_);
  selected = nearest;
  _set_stroke_color(*selected, green, table_);
}

void SingleStrokeSelector::cleanup() {
  if (selected) _set_stroke_color(*selected, std::nullopt, table_);
}

MultiStrokeSelector::MultiStrokeSelector(const DrawingTable& table, const UiCharacters& characters)
    : Selector(table), candidates_(characters_with_ink_points(characters)) {
  // This list is wider than the candidates: it also takes on-paper strokes without points, so
  // cleanup covers every stroke a click may have coloured.
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      if (s->on_paper) all_strokes_.push_back(s);
}

void MultiStrokeSelector::clicked(QPointF coord) {
  // The old highlight goes first, because the new character may share no stroke with it.
  if (selected_stroke) cleanup();
  const UiCharacterPtr c = _find_char_closest_to(candidates_, coord, table_);
  if (!c) return;
  const auto ink = c->on_paper_strokes();
  if (ink.size() == 1) {
    // A one-stroke character cannot be split.
    selected_char.reset();
    // Both fields are emptied so that an earlier choice does not survive a click on a one-stroke
    // character.
    selected_stroke.reset();
    return;
  }
  selected_char = c;
  selected_stroke = _find_stroke_closest_to(ink, coord, table_);
  // Nothing would follow a cut after the character's last stroke; here only that stroke turns
  // green, while the selection stands.
  if (selected_stroke == c->strokes.back()) {
    _set_stroke_color(*selected_stroke, green, table_);
    return;
  }
  // Every ink stroke up to the selected one, in the character's stroke order.
  for (const auto& s : c->strokes) {
    // Pen-up strokes are passed over without ending the run: with ink A, pen-up, ink B, ink C, a
    // click near B colours A and B.
    if (s->on_paper) _set_stroke_color(*s, green, table_);
    if (s == selected_stroke) break;
  }
}

void MultiStrokeSelector::cleanup() {
  for (const auto& s : all_strokes_) _set_stroke_color(*s, std::nullopt, table_);
}

// --- characters -------------------------------------------------------------------------------

CharSelector::CharSelector(const DrawingTable& table, const UiCharacters& characters)
    : Selector(table), candidates_(characters_with_ink_points(characters)) {}

void CharSelector::clicked(QPointF coord) {
  const UiCharacterPtr c = _find_char_closest_to(candidates_, coord, table_);
  if (!c) return;
  // The old highlight is removed before the subclass paints the new one, since highlight_selected
  // only adds green.
  if (selected) cleanup();
  selected = c;
  highlight_selected();
}

void CharSelector::cleanup() { _set_chars_color(table_, candidates_, std::nullopt); }

void CharsSelectorConsecutivePair::highlight_selected() {
  // The last candidate has no right-hand neighbour, so the pair moves back by one: with characters
  // 1, 2, 3 a click on 3 selects 2 and colours 2 and 3. The field itself changes, so the merge
  // starts from 2 as well.
  if (selected == candidates_.back() && candidates_.size() > 1) selected = candidates_[candidates_.size() - 2];
  for (const auto& c : candidates_)
    if (c->char_num == selected->char_num || c->char_num == selected->char_num + 1)
      _set_char_color(*c, green, table_);
}

void CharSeriesSelector::highlight_selected() {
  for (const auto& c : candidates_)
    if (c->char_num <= selected->char_num) _set_char_color(*c, green, table_);
}

CharSelectorAnyPair::CharSelectorAnyPair(const DrawingTable& table, const UiCharacters& characters)
    : Selector(table), candidates_(characters_with_ink_points(characters)) {}

// Counts groups, not characters: a base with two extending characters is 1.
int CharSelectorAnyPair::n_selected() const {
  std::set<int> groups;
  for (const auto& c : selected_chars) groups.insert(group_of(*c));
  return static_cast<int>(groups.size());
}

void CharSelectorAnyPair::clicked(QPointF coord) {
  const UiCharacterPtr c = _find_char_closest_to(candidates_, coord, table_);
  if (!c) return;
  // All candidates are reset here and the whole selection is repainted at the end, so the branches
  // between need only edit the list. With two groups selected, a click on a character outside them
  // changes nothing.
  cleanup();
  if (contains(selected_chars, c)) {
    if (!c->extends) {
      selected_chars.erase(std::find(selected_chars.begin(), selected_chars.end(), c));
    } else {
      const int base = *c->extends;
      // An empty extends never equals a number, so plain characters other than the base stay.
      std::erase_if(selected_chars, [base](const UiCharacterPtr& s) { return s->char_num == base || s->extends == base; });
    }
  } else if (n_selected() < 2) {
    if (!c->extends) {
      selected_chars.push_back(c);
    } else {
      // The base and all its extending characters come in together.
      const int base = *c->extends;
      for (const auto& cand : candidates_)
        if (cand->char_num == base || cand->extends == base) selected_chars.push_back(cand);
    }
  }
  for (const auto& cand : candidates_)
    if (contains(selected_chars, cand)) _set_char_color(*cand, green, table_);
}

void CharSelectorAnyPair::cleanup() { _set_chars_color(table_, candidates_, std::nullopt); }

}  // namespace glyphora::encoder::ui
