/*
 * Turns clicks on the drawing into a selection of strokes, characters or character boundaries, and
 * recolours dots to show it. A click is matched to the nearest of the candidates gathered with the
 * selector, the public selection fields are updated, and the colours follow. The trial is only
 * read: the result waits in those fields, or in the list of moves for boundaries. Giving the base
 * colours back leaves the selection itself as it was.
 */
#include "coding/ui/selectors.hpp"

#include <QGraphicsEllipseItem>
#include <QPen>
#include <algorithm>
#include <limits>
#include <set>

#include "coding/letters.hpp"

namespace glyphora::coding::ui {

namespace {
const QColor green(GREEN);

bool contains(const std::vector<std::size_t>& list, std::size_t c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// A character that extends nothing stands for its own group, so a base and those extending it give
// the same number.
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
  // cleanup repaints all ink strokes of the trial, so it need not know which ones a click turned
  // green.
  for (std::size_t s = 0; s < trial.strokes.size(); ++s)
    if (trial.strokes[s].on_paper) all_strokes_.push_back(s);
}

void MultiStrokeSelector::clicked(QPointF coord) {
  if (selected_stroke) cleanup();
  const auto c = find_char_closest_to(trial_, candidates_, coord, table_);
  if (!c) return;
  const auto ink = trial_.ink_strokes(*c);
  // Both fields are cleared because the colours of an earlier choice are already gone by now.
  if (ink.size() == 1) {
    // A one-stroke character cannot be split.
    selected_char.reset();
    selected_stroke.reset();
    return;
  }
  selected_char = c;
  selected_stroke = find_stroke_closest_to(ink, coord, table_);
  const CharacterRange& range = trial_.characters[*c];
  // The range's end is exclusive. With strokes 4 to 6 in the range (end 7), choosing 6 paints only
  // 6, as no stroke of the character follows it; choosing 5 paints the ink strokes among 4 and 5.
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
  // The last candidate has no neighbour after it, so the pair moves back by one: with candidates
  // 0, 1 and 2, a click on 2 selects 1 and paints 1 and 2.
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

// Counts groups, not characters: a base selected with two characters extending it counts once.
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
  // The candidates lose their colour before the change, and the loop at the end paints those still
  // selected, so a removed group does not stay green.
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

// --- boundaries -----------------------------------------------------------------------

BoundarySelector::BoundarySelector(const DrawingTable& table, const Segmentation& trial, bool snap, int dot_radius)
    : Selector(table, trial), boundaries_(boundaries(trial)), moved_(boundaries_.size()), dot_radius_(dot_radius) {
  // Both lists are filled stroke by stroke. step and clicked use binary searches on them, so they
  // must be in ascending order.
  for (std::size_t s = 0; s < trial.strokes.size(); ++s) {
    const StrokeRange& st = trial.strokes[s];
    if (!st.on_paper || st.empty()) continue;
    for (std::size_t i = st.begin; i < st.end; ++i) ink_.push_back(i);
    if (!snap) continue;
    snaps_.push_back(st.begin);
    // The letter begins on the sample after the cut: a stroke from 100 with a cut at 120 gives 100
    // and 121.
    for (const std::size_t cut : cut_candidates(trial, s)) snaps_.push_back(cut + 1);
  }
  // Without boundaries, sample stays empty, and clicks and steps do nothing.
  if (!boundaries_.empty()) choose(0);
}

std::size_t BoundarySelector::position(std::size_t b) const { return moved_[b].value_or(boundaries_[b].second); }

std::vector<std::pair<std::size_t, std::size_t>> BoundarySelector::moves() const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // moved_ may hold the original place again, since step stores a position even when it cannot
  // advance; such entries are left out.
  for (std::size_t b = 0; b < boundaries_.size(); ++b)
    if (moved_[b] && *moved_[b] != boundaries_[b].second) out.emplace_back(boundaries_[b].first, *moved_[b]);
  return out;
}

std::pair<std::size_t, std::size_t> BoundarySelector::room(std::size_t b) const {
  // After the first ink of the character before, up to the next boundary
  // (or the last ink of the last character).
  const std::size_t lo = (b > 0 ? position(b - 1) : ink_.front()) + 1;
  // Neighbours count at their moved places, and both ends are inclusive: with boundaries at 40, 70
  // and 95, the middle one may go from 41 to 94. This keeps the boundaries in order.
  if (b + 1 < boundaries_.size()) return {lo, position(b + 1) - 1};
  std::size_t hi = lo;
  for (const std::size_t s : trial_.ink_strokes(boundaries_[b].first))
    if (!trial_.strokes[s].empty()) hi = trial_.strokes[s].end - 1;
  return {lo, hi};
}

// Copies the boundary's state into the public fields, so it has to run after a change to moved_.
void BoundarySelector::choose(std::size_t boundary) {
  chosen_ = boundary;
  character = boundaries_[boundary].first;
  sample = position(boundary);
  paint();
}

void BoundarySelector::clicked(QPointF coord) {
  if (boundaries_.empty()) return;
  std::optional<std::size_t> hit, snapped;
  double hit_d = std::numeric_limits<double>::infinity(), snap_d = hit_d;
  for (const std::size_t i : ink_)
    if (const DrawnDot* d = table_.dot(i)) {
      const double dd = distance2(*d, coord);
      if (dd < hit_d) std::tie(hit, hit_d) = std::pair{i, dd};
      if (dd < snap_d && std::binary_search(snaps_.begin(), snaps_.end(), i)) std::tie(snapped, snap_d) = std::pair{i, dd};
    }
  if (!hit) return;
  // On a dot, that dot; beside the dots, the nearest place a letter may begin within reach.
  const double on_dot = dot_radius_ * dot_radius_, reach = 30.0 * 30.0;
  // With a dot radius of 3, a click 10 away from the nearest dot (100 > 9) goes to a snap place 25
  // away (625 <= 900), but not to one 35 away (1225). With snap off the list is empty and the
  // nearest dot is taken.
  const std::size_t at = hit_d > on_dot && snapped && snap_d <= reach ? *snapped : *hit;
  // The boundary nearest it in the order of writing, of those that may move there.
  std::optional<std::size_t> best;
  std::size_t best_gap = 0;
  // The rooms of neighbouring boundaries overlap, so the smaller gap decides: with boundaries at
  // 40 and 70, sample 50 is open to both and moves the first (10 against 20).
  for (std::size_t b = 0; b < boundaries_.size(); ++b) {
    const auto [lo, hi] = room(b);
    const std::size_t now = position(b), gap = at > now ? at - now : now - at;
    if (lo <= at && at <= hi && (!best || gap < best_gap)) std::tie(best, best_gap) = std::pair{b, gap};
  }
  // The first ink sample lies in no boundary's room, so a click there changes nothing.
  if (!best) return;
  moved_[*best] = at;
  choose(*best);
}

void BoundarySelector::step(int by) {
  if (!sample) return;
  const auto [lo, hi] = room(chosen_);
  // Moves through ink_, not by sample number, so one step crosses the gap between two strokes.
  auto it = std::lower_bound(ink_.begin(), ink_.end(), *sample);
  if (by > 0 && it + 1 != ink_.end() && *(it + 1) <= hi) ++it;
  if (by < 0 && it != ink_.begin() && *(it - 1) >= lo) --it;
  moved_[chosen_] = *it;
  choose(chosen_);
}

void BoundarySelector::next_boundary(int by) {
  if (boundaries_.empty()) return;
  const std::size_t n = boundaries_.size();
  // Adding n - 1 steps back without going below zero: with 3 boundaries, 0 goes to 2.
  choose((chosen_ + (by > 0 ? 1 : n - 1)) % n);
}

void BoundarySelector::paint() {
  cleanup();
  const QColor colours[2] = {green, QColor("#00C8FF")};
  for (std::size_t b = 0; b < boundaries_.size(); ++b) {
    if (b != chosen_ && !moved_[b]) continue;
    const auto [lo, hi] = room(b);
    std::size_t end = hi;  // the character after the boundary, to its next boundary
    if (b + 1 < boundaries_.size()) end = position(b + 1) - 1;
    for (const std::size_t i : ink_) {
      // lo - 1 is where the character before the boundary begins, so the characters on both sides
      // are painted.
      if (i + 1 < lo || i > end) continue;
      // Characters in turn, as the moves will make them.
      std::size_t k = 0;
      while (k < boundaries_.size() && position(k) <= i) ++k;
      // k counts the boundaries at or before the sample, so the colour changes at each one, and
      // spans that overlap agree on it.
      if (const DrawnDot* d = table_.dot(i); d && d->item) {
        d->item->setPen(QPen(colours[k % 2], 0));
        d->item->setBrush(colours[k % 2]);
      }
    }
  }
}

void BoundarySelector::cleanup() { paint_characters(table_, trial_, characters_with_ink_points(trial_), std::nullopt); }

}  // namespace glyphora::coding::ui
