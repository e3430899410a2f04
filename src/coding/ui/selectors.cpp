#include "coding/ui/selectors.hpp"

#include <algorithm>
#include <set>

namespace glyphora::coding::ui {

namespace {
const QColor green(GREEN);

bool contains(const std::vector<std::size_t>& list, std::size_t c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

int group_of(const Segmentation& trial, std::size_t c) {
  const auto& e = trial.characters[c].extends;
  return e ? *e : Segmentation::number(c);
}
}  // namespace

std::vector<std::size_t> characters_with_ink_points(const Segmentation& trial) {
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < trial.characters.size(); ++c)
    if (trial.has_ink_points(c)) out.push_back(c);
  return out;
}

// --- strokes --------------------------------------------------------------------------

SingleStrokeSelector::SingleStrokeSelector(const DrawingTable& table, const Segmentation& trial,
                                           std::vector<std::size_t> candidates)
    : Selector(table, trial), candidates_(std::move(candidates)) {}

void SingleStrokeSelector::clicked(QPointF coord) {
  const auto nearest = find_stroke_closest_to(candidates_, coord, table_);
  if (!nearest) return;
  if (nearest == selected) {
    paint_stroke(*selected, std::nullopt, table_);
    selected.reset();
    return;
  }
  if (selected) paint_stroke(*selected, std::nullopt, table_);
  selected = nearest;
  paint_stroke(*selected, green, table_);
}

void SingleStrokeSelector::cleanup() {
  if (selected) paint_stroke(*selected, std::nullopt, table_);
}

MultiStrokeSelector::MultiStrokeSelector(const DrawingTable& table, const Segmentation& trial)
    : Selector(table, trial), candidates_(characters_with_ink_points(trial)) {
  for (std::size_t s = 0; s < trial.strokes.size(); ++s)
    if (trial.strokes[s].on_paper) all_strokes_.push_back(s);
}

void MultiStrokeSelector::clicked(QPointF coord) {
  if (selected_stroke) cleanup();
  const auto c = find_char_closest_to(trial_, candidates_, coord, table_);
  if (!c) return;
  const auto ink = trial_.ink_strokes(*c);
  if (ink.size() == 1) {
    // A one-stroke character cannot be split.
    selected_char.reset();
    selected_stroke.reset();
    return;
  }
  selected_char = c;
  selected_stroke = find_stroke_closest_to(ink, coord, table_);
  const CharacterRange& range = trial_.characters[*c];
  if (*selected_stroke + 1 == range.end) {
    paint_stroke(*selected_stroke, green, table_);
    return;
  }
  // Every ink stroke up to the selected one, in the character's stroke order.
  for (std::size_t s = range.begin; s <= *selected_stroke; ++s)
    if (trial_.strokes[s].on_paper) paint_stroke(s, green, table_);
}

void MultiStrokeSelector::cleanup() {
  for (const std::size_t s : all_strokes_) paint_stroke(s, std::nullopt, table_);
}

// --- characters -------------------------------------------------------------------------------

CharSelector::CharSelector(const DrawingTable& table, const Segmentation& trial)
    : Selector(table, trial), candidates_(characters_with_ink_points(trial)) {}

void CharSelector::clicked(QPointF coord) {
  const auto c = find_char_closest_to(trial_, candidates_, coord, table_);
  if (!c) return;
  if (selected) cleanup();
  selected = c;
  highlight_selected();
}

void CharSelector::cleanup() { paint_characters(table_, trial_, candidates_, std::nullopt); }

void CharsSelectorConsecutivePair::highlight_selected() {
  if (*selected == candidates_.back() && candidates_.size() > 1) selected = candidates_[candidates_.size() - 2];
  for (const std::size_t c : candidates_)
    if (c == *selected || c == *selected + 1) paint_character(trial_, c, green, table_);
}

void CharSeriesSelector::highlight_selected() {
  for (const std::size_t c : candidates_)
    if (c <= *selected) paint_character(trial_, c, green, table_);
}

CharSelectorAnyPair::CharSelectorAnyPair(const DrawingTable& table, const Segmentation& trial)
    : Selector(table, trial), candidates_(characters_with_ink_points(trial)) {}

int CharSelectorAnyPair::n_selected() const {
  std::set<int> groups;
  for (const std::size_t c : selected_chars) groups.insert(group_of(trial_, c));
  return static_cast<int>(groups.size());
}

void CharSelectorAnyPair::clicked(QPointF coord) {
  const auto found = find_char_closest_to(trial_, candidates_, coord, table_);
  if (!found) return;
  const std::size_t c = *found;
  const auto& extends = trial_.characters[c].extends;
  auto in_group = [&](int base) {
    return [&, base](std::size_t s) { return Segmentation::number(s) == base || trial_.characters[s].extends == base; };
  };
  cleanup();
  if (contains(selected_chars, c)) {
    if (!extends)
      selected_chars.erase(std::find(selected_chars.begin(), selected_chars.end(), c));
    else
      std::erase_if(selected_chars, in_group(*extends));
  } else if (n_selected() < 2) {
    if (!extends) {
      selected_chars.push_back(c);
    } else {
      // The base and all its extending characters come in together.
      for (const std::size_t cand : candidates_)
        if (in_group(*extends)(cand)) selected_chars.push_back(cand);
    }
  }
  for (const std::size_t cand : candidates_)
    if (contains(selected_chars, cand)) paint_character(trial_, cand, green, table_);
}

void CharSelectorAnyPair::cleanup() { paint_characters(table_, trial_, candidates_, std::nullopt); }

}  // namespace glyphora::coding::ui
