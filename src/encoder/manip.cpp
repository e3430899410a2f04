/*
 * Cuts a trial's pen samples into strokes and characters by pen lifts and horizontal overlap, then
 * edits the result: splitting, merging, linking, deleting and mirroring. Characters and strokes
 * are held by shared pointers, so an edit that renumbers changes objects the caller's own lists
 * also point to, even where the list itself is passed as const. Edits that change which characters
 * exist follow one order: record the extends links by identity, rebuild the list, renumber by
 * position, then restore the links as new numbers. The last function does the same kind of merging
 * for strokes that are already coded.
 */
#include "encoder/manip.hpp"

#include <algorithm>
#include <limits>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/strfmt.hpp"

namespace glyphora::encoder {

using namespace glyphora::encoder::detail;

namespace {

// Joins the items for an error message: 1, 2, 3 gives "[1, 2, 3]" and an empty list gives "[]".
template <class T>
std::string bracketed(const std::vector<T>& items, const char* open = "[", const char* close = "]") {
  std::string out = open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += format("{}", items[i]);
  }
  return out + close;
}

std::string optional_text(const std::optional<int>& v) { return v ? std::to_string(*v) : "None"; }

// Compares with ==, which for shared pointers means the same object, not equal contents. The -1
// for an absent item must be ruled out before the result is cast to an unsigned index.
template <class T>
std::ptrdiff_t index_of(const std::vector<T>& items, const T& item) {
  const auto it = std::find(items.begin(), items.end(), item);
  return it == items.end() ? -1 : it - items.begin();
}

// Pen-up points count as well, so a character left with nothing but a non-empty space stroke is
// still in this list.
std::vector<UiCharacterPtr> characters_with_points(const UiCharacters& characters) {
  std::vector<UiCharacterPtr> out;
  for (const auto& c : characters)
    if (c->has_points()) out.push_back(c);
  return out;
}

bool is_space(const UiStrokePtr& s) { return !s->on_paper; }

// Who extends whom, by identity, across an operation that renumbers the
// characters: `extends` holds a number, and the number of the character it
// meant changes when characters before it are merged, split or dissolved.
class ExtendsLinks {
 public:
  // Must be built before anything is renumbered, because it resolves each number against the
  // numbers in force now. A number that matches no character yields no link.
  explicit ExtendsLinks(const UiCharacters& before) {
    for (const auto& c : before) {
      if (!c->extends) continue;
      for (const auto& t : before)
        if (t->char_num == *c->extends) {
          links_.push_back({c.get(), t.get()});
          break;
        }
    }
  }
  // `now` takes the place of `was` (a rebuilt, merged or split character):
  // who extended `was` extends `now`.
  void replaced(const UiCharacterPtr& was, const UiCharacterPtr& now) { replacement_.push_back({was.get(), now.get()}); }
  // What `extender` extended is dropped with it (it was rebuilt without).
  void dropped(const UiCharacterPtr& extender) {
    // Without this, find() would follow the replacement from the old extender to the rebuilt one,
    // and restore() would give it back the link it was meant to lose.
    std::erase_if(links_, [&](const auto& link) { return link.first == extender.get(); });
  }

  // After renumbering: every extender still present extends its character's
  // new number, or nothing when that character is gone or is itself.
  void restore(const UiCharacters& after) const {
    // Several old extenders may lead to the same present character; the first link found decides,
    // and later ones are skipped.
    std::vector<const UiCharacter*> done;
    for (const auto& [extender, target] : links_) {
      UiCharacter* e = find(after, extender);
      if (!e || std::find(done.begin(), done.end(), e) != done.end()) continue;
      done.push_back(e);
      // Target and extender can become one object: if character 2 extends 3 and the two are
      // merged, both lead to the merged character, whose link is then cleared.
      const UiCharacter* t = find(after, target);
      if (t && t != e)
        e->extends = t->char_num;
      else
        e->extends.reset();
    }
  }

 private:
  // Looks for the character itself first and follows replacements just when it is no longer in the
  // list. The hop limit ends the search should replacements ever form a circle; it allows a chain
  // of seven.
  UiCharacter* find(const UiCharacters& list, const UiCharacter* c) const {
    for (int hop = 0; c && hop < 8; ++hop) {
      for (const auto& x : list)
        if (x.get() == c) return x.get();
      const UiCharacter* next = nullptr;
      for (const auto& [was, now] : replacement_)
        if (was == c) next = now;
      c = next;
    }
    return nullptr;
  }
  // The stored addresses serve as identities: they are compared and never dereferenced, so the old
  // character may be gone by the time of restore(). A replacement has to be created while the old
  // character is still alive, or it could be given the same address.
  std::vector<std::pair<const UiCharacter*, const UiCharacter*>> links_;
  std::vector<std::pair<const UiCharacter*, const UiCharacter*>> replacement_;
};

}  // namespace

// --- records -----------------------------------------------------------------------

UiTrajPoint UiTrajPoint::rotate_x(double pivot) const {
  // Mirrors the point about the vertical line x = pivot: with pivot 5, x = 2 becomes 8. It works
  // on a copy, since the sample is shared and other holders must not see it move.
  TrajectoryPoint p = *dot_;
  p.x = 2 * pivot - p.x;
  return UiTrajPoint(std::make_shared<TrajectoryPoint>(p));
}

UiTrajPoint UiTrajPoint::rotate_y(double pivot) const {
  TrajectoryPoint p = *dot_;
  p.y = 2 * pivot - p.y;
  return UiTrajPoint(std::make_shared<TrajectoryPoint>(p));
}

namespace {
template <class Get>
std::pair<double, double> limits(const std::vector<UiTrajPoint>& points, Get get) {
  // There is no neutral extent to return for an empty list, so callers check for points first or
  // let this exception pass.
  if (points.empty()) throw PreconditionFailed("GlyphoraEncoder problem: a stroke without points has no extent");
  double lo = get(points.front()), hi = lo;
  for (const auto& p : points) {
    lo = std::min(lo, get(p));
    hi = std::max(hi, get(p));
  }
  return {lo, hi};
}
}  // namespace

std::pair<double, double> UiStroke::xlim() const {
  return limits(trajectory, [](const UiTrajPoint& p) { return p.x(); });
}

std::pair<double, double> UiStroke::ylim() const {
  return limits(trajectory, [](const UiTrajPoint& p) { return p.y(); });
}

std::vector<UiStrokePtr> UiCharacter::on_paper_strokes() const {
  std::vector<UiStrokePtr> out;
  for (const auto& s : strokes)
    if (s->on_paper) out.push_back(s);
  return out;
}

// Ink points alone, in stroke order; trajectory() below also includes the pen-up points between
// them.
std::vector<UiTrajPoint> UiCharacter::on_paper_dots() const {
  std::vector<UiTrajPoint> out;
  for (const auto& s : strokes)
    if (s->on_paper) out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
  return out;
}

std::vector<UiTrajPoint> UiCharacter::trajectory() const {
  std::vector<UiTrajPoint> out;
  for (const auto& s : strokes) out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
  return out;
}

bool UiCharacter::has_points() const {
  return std::any_of(strokes.begin(), strokes.end(), [](const UiStrokePtr& s) { return !s->trajectory.empty(); });
}

// --- default segmentation --------------------------------------------------------------

std::vector<UiStrokePtr> detail::_split_dots_into_strokes(const std::vector<TrajectoryPointPtr>& dots) {
  // Starting from "off paper" makes the first stroke a space stroke in every case, an empty one
  // when the trial opens with ink. Samples of ink, ink, air, ink give an empty space, two ink
  // points, one air point and one ink point, numbered 2, 3, 4 and 5.
  std::vector<UiStrokePtr> strokes;
  int counter = 1;
  bool prev_on_paper = false;
  std::vector<UiTrajPoint> run;
  for (const auto& dot : dots) {
    // The comparison is strict: a sample exactly at the threshold counts as off the paper.
    const bool on_paper = dot->z > segmentation_pressure_threshold;
    if (on_paper != prev_on_paper) {
      ++counter;
      strokes.push_back(std::make_shared<UiStroke>(std::move(run), counter, prev_on_paper));
      // The run was handed over with std::move; clearing it puts it in a known empty state before
      // it is filled again.
      run.clear();
    }
    run.emplace_back(dot);
    prev_on_paper = on_paper;
  }
  // The last run has no change of state after it to close it, so it is pushed here. With no
  // samples at all the result is one empty space stroke.
  strokes.push_back(std::make_shared<UiStroke>(std::move(run), counter + 1, prev_on_paper));
  return strokes;
}

namespace {

// Horizontal overlap of two x intervals as a fraction of the narrower one;
// a zero-width interval overlaps fully.
double overlap_ratio(double min1, double max1, double min2, double max2) {
  // For intervals 0 to 10 and 8 to 12 the overlap is 2 and the narrower width is 4, giving 0.5.
  // Disjoint intervals give a negative difference, which max raises to 0.
  const double overlap = std::max(0.0, std::min(max1, max2) - std::max(min1, min2));
  const double reference = std::min(max1 - min1, max2 - min2);
  return reference == 0 ? 1.0 : overlap / reference;
}

std::pair<double, double> x_interval(const std::vector<UiTrajPoint>& dots) {
  return limits(dots, [](const UiTrajPoint& p) { return p.x(); });
}

}  // namespace

// Both lists need at least one point, otherwise the extent calculation throws.
double detail::_x_overlap_ratio(const std::vector<UiTrajPoint>& dots1, const std::vector<UiTrajPoint>& dots2) {
  const auto [min1, max1] = x_interval(dots1);
  const auto [min2, max2] = x_interval(dots2);
  return overlap_ratio(min1, max1, min2, max2);
}

// Goes through the strokes in writing order and compares each ink stroke with the current
// character alone, never with earlier ones. A stroke written back over a finished character
// therefore does not return to it.
UiCharacters create_default_characters(const std::vector<TrajectoryPointPtr>& dots, double max_within_char_overlap) {
  UiCharacters characters;
  // The overlap is measured against all ink gathered in the current character
  // so far; only its x extent matters, so it is kept as a running interval.
  bool has_ink = false;
  double ink_min = 0, ink_max = 0;
  for (auto& stroke : _split_dots_into_strokes(dots)) {
    bool start_new = false;
    if (characters.empty()) {
      start_new = true;
    } else if (!stroke->on_paper || !has_ink) {
      // Space strokes stay with the character before them. The splitter's first stroke is a space,
      // so it opens character 1, and the first ink joins it here because there is no ink yet to
      // compare with.
      start_new = false;
    } else if (stroke->trajectory.empty()) {
      start_new = true;
    } else {
      const auto [smin, smax] = stroke->xlim();
      // A ratio equal to the limit keeps the stroke in the character. With a limit of 0.5, ink
      // spanning 0 to 10 keeps a stroke spanning 8 to 12 (ratio 0.5) but not one spanning 9 to 13
      // (ratio 0.25).
      start_new = overlap_ratio(ink_min, ink_max, smin, smax) < max_within_char_overlap;
    }
    const bool ink_with_points = stroke->on_paper && !stroke->trajectory.empty();
    if (start_new) {
      has_ink = stroke->on_paper;
      // The extent is read before the stroke is moved into its character below; afterwards the
      // pointer is empty.
      if (ink_with_points) std::tie(ink_min, ink_max) = stroke->xlim();
      const int num = static_cast<int>(characters.size()) + 1;
      characters.push_back(std::make_shared<UiCharacter>(num, std::vector<UiStrokePtr>{std::move(stroke)}));
    } else {
      if (ink_with_points) {
        const auto [smin, smax] = stroke->xlim();
        if (has_ink) {
          ink_min = std::min(ink_min, smin);
          ink_max = std::max(ink_max, smax);
        } else {
          ink_min = smin;
          ink_max = smax;
        }
      }
      if (stroke->on_paper) has_ink = true;
      characters.back()->strokes.push_back(std::move(stroke));
    }
  }
  return characters;
}

// --- numbering -------------------------------------------------------------------------

void detail::_renumber_chars_and_strokes(const UiCharacters& characters) {
  // Position in the list is the authority: numbers run from 1 without gaps, and each stroke
  // carries its character's number. The strokes' own numbers are left alone.
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    characters[i]->char_num = num;
    for (const auto& s : characters[i]->strokes) s->char_num = num;
  }
}

void detail::_renumber_chars_and_strokes(const std::vector<CharacterPtr>& characters) {
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    characters[i]->char_num = num;
    for (const auto& s : characters[i]->strokes) s->char_num = num;
  }
}

void detail::_renumber_strokes_of_char(UiCharacter& character) {
  // Here strokes count from 1 within their character, unlike the coded strokes below, which are
  // numbered through the whole trial.
  for (std::size_t i = 0; i < character.strokes.size(); ++i) {
    character.strokes[i]->stroke_num = static_cast<int>(i) + 1;
    character.strokes[i]->char_num = character.char_num;
  }
}

void detail::_renumber_all_strokes(CodedTrial& trial) {
  for (std::size_t i = 0; i < trial.strokes.size(); ++i) trial.strokes[i]->stroke_num = static_cast<int>(i) + 1;
}

// --- editing operations --------------------------------------------------------------------

std::pair<UiCharacters, UiCharacters> split_into_2_trials(const UiCharacters& characters,
                                                          const UiCharacterPtr& trial1_last_char) {
  // The cut falls after the chosen character. If that is the last of several with points, the one
  // before it is taken instead: choosing 4 out of 1 to 4 gives 1 to 3 and 4, the latter renumbered
  // to 1.
  const auto with_points = characters_with_points(characters);
  const auto pos = index_of(with_points, trial1_last_char);
  if (pos < 0)
    throw PreconditionFailed("GlyphoraEncoder problem: the chosen character has no points in this trial");
  UiCharacterPtr chosen = trial1_last_char;
  // The second sub-trial must receive ink.
  if (with_points.size() > 1 && static_cast<std::size_t>(pos) == with_points.size() - 1)
    chosen = with_points[with_points.size() - 2];
  // The number is read before renumbering, and the division below relies on numbers rising with
  // position in the list.
  const int last_num = chosen->char_num;
  const ExtendsLinks links(characters);
  UiCharacters first, second;
  for (const auto& c : characters) (c->char_num <= last_num ? first : second).push_back(c);
  _renumber_chars_and_strokes(first);
  _renumber_chars_and_strokes(second);
  // Each half is restored against itself, so a character whose target went to the other half ends
  // up extending nothing instead of pointing at an unrelated character with the same number.
  links.restore(first);
  links.restore(second);
  return {first, second};
}

// Changes the passed list and also returns a copy of it. Neither half keeps what the old character
// extended, while characters that extended the old one now extend the first half.
UiCharacters split_character(UiCharacters& characters, const UiCharacterPtr& character, const UiStrokePtr& stroke) {
  if (!character) return characters;
  const auto char_pos = index_of(characters, character);
  const auto stroke_pos = index_of(character->strokes, stroke);
  if (char_pos < 0 || stroke_pos < 0)
    throw PreconditionFailed("GlyphoraEncoder problem: the chosen stroke is not in the chosen character");
  const auto ink = character->on_paper_strokes();
  const bool last_ink = !ink.empty() && ink.back() == stroke;
  // The chosen stroke normally ends the first half, but the last ink stroke begins the second so
  // that ink lands there. For ink A, space, ink B: choosing A gives A and space+B, choosing B
  // gives A+space and B.
  const auto cut = static_cast<std::size_t>(last_ink ? stroke_pos : stroke_pos + 1);
  const auto& strokes = character->strokes;
  auto first = std::make_shared<UiCharacter>(character->char_num,
                                              std::vector<UiStrokePtr>(strokes.begin(), strokes.begin() + static_cast<std::ptrdiff_t>(cut)));
  auto second = std::make_shared<UiCharacter>(character->char_num + 1,
                                               std::vector<UiStrokePtr>(strokes.begin() + static_cast<std::ptrdiff_t>(cut), strokes.end()));
  ExtendsLinks links(characters);
  links.replaced(character, first);
  links.dropped(character);
  characters[static_cast<std::size_t>(char_pos)] = first;
  characters.insert(characters.begin() + char_pos + 1, second);
  _renumber_chars_and_strokes(characters);
  links.restore(characters);
  return characters;
}

// The lowest number in the selection becomes the base and the others extend it; what the base
// itself extends is not touched. Fewer than two characters change nothing.
void set_extending_characters(const UiCharacters& all_chars, const UiCharacters& connected_chars) {
  if (connected_chars.size() < 2) return;
  int base = std::numeric_limits<int>::max();
  for (const auto& c : connected_chars) base = std::min(base, c->char_num);
  for (const auto& c : connected_chars)
    if (c->char_num != base) c->extends = base;
  // Makes the selection the whole group: if 2, 3 and 4 are connected while 5 also extended 2, then
  // 5 loses its link.
  for (const auto& c : all_chars)
    if (index_of(connected_chars, c) < 0 && c->extends == base) c->extends.reset();
}

void disconnect_extending_characters(const UiCharacters& connected_chars) {
  if (connected_chars.size() < 2) return;
  int base = std::numeric_limits<int>::max();
  for (const auto& c : connected_chars) base = std::min(base, c->char_num);
  bool foreign = false;
  std::vector<std::optional<int>> distinct;
  for (const auto& c : connected_chars) {
    if (c->extends && *c->extends != base) foreign = true;
    if (std::find(distinct.begin(), distinct.end(), c->extends) == distinct.end()) distinct.push_back(c->extends);
  }
  // Checked before anything is cleared, so a refused call leaves the links as they were. If 3 and
  // 4 both extend 2 and just those two are selected, the base is 3, their links point elsewhere,
  // and the call throws.
  if (foreign) {
    std::vector<std::string> texts;
    for (const auto& e : distinct) texts.push_back(optional_text(e));
    throw InvalidValue(
        format("GlyphoraEncoder error ENC-DISC-EXT-001 (base={}, extending={})", base, bracketed(texts)));
  }
  for (const auto& c : connected_chars) c->extends.reset();
}

// Joins the character to the next one that has points; characters without points lying between
// them stay in the list. The merged character keeps what the first one extended.
UiCharacters merge_characters(UiCharacters& characters, const UiCharacterPtr& char1) {
  const auto with_points = characters_with_points(characters);
  if (!char1 || with_points.size() < 2) return characters;
  auto pos = index_of(with_points, char1);
  if (pos < 0) {
    std::vector<int> nums;
    for (const auto& c : with_points) nums.push_back(c->char_num);
    throw Error(format("GlyphoraEncoder problem ENC-MERGE-001 (char_num={}, on_pen={})", char1->char_num,
                       bracketed(nums)));
  }
  // The last character has no successor, so it is merged with its predecessor.
  if (static_cast<std::size_t>(pos) == with_points.size() - 1) --pos;
  const UiCharacterPtr& first = with_points[static_cast<std::size_t>(pos)];
  const UiCharacterPtr& second = with_points[static_cast<std::size_t>(pos) + 1];
  std::vector<UiStrokePtr> strokes = first->strokes;
  strokes.insert(strokes.end(), second->strokes.begin(), second->strokes.end());
  auto merged = std::make_shared<UiCharacter>(first->char_num, std::move(strokes), first->extends);
  ExtendsLinks links(characters);
  links.replaced(first, merged);
  // Whoever extended either part now extends the merged character. If 3 extends 2 and 4 extends 3,
  // merging 2 and 3 turns 4 into 3, extending 2.
  links.replaced(second, merged);
  links.dropped(second);
  const auto first_pos = index_of(characters, first);
  characters[static_cast<std::size_t>(first_pos)] = merged;
  characters.erase(characters.begin() + index_of(characters, second));
  _renumber_chars_and_strokes(characters);
  links.restore(characters);
  return characters;
}

// The chosen point becomes the last of the first part: cutting points 0 to 4 at point 2 gives 0 to
// 2 and 3 to 4. Cutting at the last point would leave the second part empty, so the characters
// come back unchanged. The character is divided at the same place, with later strokes going to the
// second part.
UiCharacters split_stroke(const UiCharacters& characters, const UiStrokePtr& stroke, const UiTrajPoint& dot) {
  const auto& points = stroke->trajectory;
  if (!points.empty() && points.back() == dot) return characters;
  std::ptrdiff_t holder = -1;
  for (std::size_t i = 0; i < characters.size(); ++i)
    if (index_of(characters[i]->strokes, stroke) >= 0) {
      // A stroke must belong to exactly one character; otherwise it would be unclear which one to
      // divide.
      if (holder >= 0) throw PreconditionFailed("");
      holder = static_cast<std::ptrdiff_t>(i);
    }
  const auto dot_pos = index_of(points, dot);
  if (holder < 0 || dot_pos < 0) throw PreconditionFailed("");

  const UiCharacterPtr& old = characters[static_cast<std::size_t>(holder)];
  const auto cut = points.begin() + dot_pos + 1;
  auto s1 = std::make_shared<UiStroke>(std::vector<UiTrajPoint>(points.begin(), cut), 0, true);
  auto s2 = std::make_shared<UiStroke>(std::vector<UiTrajPoint>(cut, points.end()), 0, true);
  const auto stroke_pos = index_of(old->strokes, stroke);
  std::vector<UiStrokePtr> before(old->strokes.begin(), old->strokes.begin() + stroke_pos);
  before.push_back(s1);
  std::vector<UiStrokePtr> after{s2};
  after.insert(after.end(), old->strokes.begin() + stroke_pos + 1, old->strokes.end());

  ExtendsLinks links(characters);
  // Copies the list but not the characters: the caller's list keeps its old entries, yet the
  // characters both lists share are renumbered below.
  UiCharacters result = characters;
  auto head = std::make_shared<UiCharacter>(old->char_num, std::move(before));
  links.replaced(old, head);
  links.dropped(old);
  result[static_cast<std::size_t>(holder)] = head;
  result.insert(result.begin() + holder + 1, std::make_shared<UiCharacter>(old->char_num + 1, std::move(after)));
  _renumber_chars_and_strokes(result);
  links.restore(result);
  return result;
}

// --- deletion --------------------------------------------------------------------------

bool detail::_merge_consecutive_space_strokes(UiCharacter& character, std::size_t i) {
  // Appends the second stroke's points to the first, which keeps them in time order, and erases
  // the second afterwards. The bounds check lets callers pass the last index and simply get false.
  auto& strokes = character.strokes;
  if (i + 1 >= strokes.size() || !is_space(strokes[i]) || !is_space(strokes[i + 1])) return false;
  auto& into = strokes[i]->trajectory;
  const auto& from = strokes[i + 1]->trajectory;
  into.insert(into.end(), from.begin(), from.end());
  strokes.erase(strokes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  return true;
}

void detail::_change_stroke_to_space(UiCharacter& character, std::size_t stroke_index) {
  UiStroke& stroke = *character.strokes[stroke_index];
  if (!stroke.on_paper)
    throw Error(format("Stroke #{}.{} cannot be deleted - it's already a deleted stroke", character.char_num,
                       stroke_index + 1));
  stroke.on_paper = false;
  // Turning ink into space can leave up to three spaces in a row. For space, ink, space, the first
  // merge absorbs the stroke into its predecessor and steps i back to it; the second then takes in
  // the space that follows.
  std::size_t i = stroke_index;
  bool merged = false;
  if (i > 0 && _merge_consecutive_space_strokes(character, i - 1)) {
    merged = true;
    --i;
  }
  if (_merge_consecutive_space_strokes(character, i)) merged = true;
  if (merged) _renumber_strokes_of_char(character);
}

void detail::_move_leading_space_to_prev_char(UiCharacters& characters, std::size_t char_index) {
  UiCharacter& character = *characters[char_index];
  UiCharacter& prev = *characters[char_index - 1];
  // The pointer is copied first, so the stroke survives being erased from its character. The
  // function needs char_index to be at least 1.
  UiStrokePtr space = character.strokes.front();
  character.strokes.erase(character.strokes.begin());
  // A character that consisted of nothing but this space disappears, and the characters after it
  // move up by one number.
  if (character.strokes.empty()) {
    characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(char_index));
    _renumber_chars_and_strokes(characters);
  } else {
    _renumber_strokes_of_char(character);
  }
  prev.strokes.push_back(std::move(space));
  if (prev.strokes.size() >= 2) _merge_consecutive_space_strokes(prev, prev.strokes.size() - 2);
  // Needed even when no spaces were merged: the stroke that moved still carries the number of the
  // character it came from.
  _renumber_strokes_of_char(prev);
}

UiCharacters detail::_redistribute_strokes_after_deletion(UiCharacters& characters, std::size_t char_index) {
  const UiCharacterPtr& character = characters[char_index];
  if (char_index == 0 && character->strokes.size() == 1 && is_space(character->strokes.front()) &&
      characters.size() > 1) {
    // The first character is only space now: it joins the front of the next.
    UiStrokePtr space = character->strokes.front();
    UiCharacters result(characters.begin() + 1, characters.end());
    UiCharacter& first = *result.front();
    first.strokes.insert(first.strokes.begin(), std::move(space));
    _merge_consecutive_space_strokes(first, 0);
    _renumber_chars_and_strokes(result);
    return result;
  }
  // Keeps the rule of the default segmentation that a space belongs to the end of the character
  // before it. Character 1 has nothing before it and may begin with a space.
  if (char_index > 0 && !character->strokes.empty() && is_space(character->strokes.front()))
    _move_leading_space_to_prev_char(characters, char_index);
  return characters;
}

// Deleting keeps the points: the stroke becomes pen-up movement and is merged with neighbouring
// spaces. The message is empty on success. Callers must go on with the returned list, because when
// the first character dissolves, the list passed in still contains it.
std::pair<UiCharacters, std::string> delete_stroke(UiCharacters& characters, const StrokeSelection& selection_handler) {
  const UiStrokePtr& selected = selection_handler.selected;
  // With one character left, its last ink stroke must stay; if it has two, one of them may still
  // be deleted.
  if (characters.size() == 1) {
    const UiCharacter& only = *characters.front();
    const auto ink = only.on_paper_strokes();
    if (only.strokes.size() == 1 || (ink.size() == 1 && ink.front() == selected))
      return {characters, "You cannot delete the last character in the trial"};
  }
  std::ptrdiff_t k = -1, j = -1;
  for (std::size_t i = 0; i < characters.size() && k < 0; ++i) {
    j = selected ? index_of(characters[i]->strokes, selected) : -1;
    if (j >= 0) k = static_cast<std::ptrdiff_t>(i);
  }
  if (k < 0) throw Error("Deleted stroke was not found in this trial");
  // Recorded before the stroke changes, since the redistribution below can remove a character and
  // renumber the rest.
  const ExtendsLinks links(characters);
  _change_stroke_to_space(*characters[static_cast<std::size_t>(k)], static_cast<std::size_t>(j));
  UiCharacters result = _redistribute_strokes_after_deletion(characters, static_cast<std::size_t>(k));
  _renumber_chars_and_strokes(result);
  links.restore(result);
  return {result, ""};
}

// --- mirroring and extents -------------------------------------------------------------

namespace {
template <class Lim>
std::pair<double, double> trial_limits(const UiCharacters& characters, Lim lim) {
  bool any = false;
  double lo = 0, hi = 0;
  for (const auto& c : characters)
    for (const auto& s : c->strokes) {
      // An empty stroke, such as the leading space of a trial that opens with ink, has no extent
      // and would make lim throw. Pen-up strokes with points do count towards the limits.
      if (s->trajectory.empty()) continue;
      const auto [a, b] = lim(*s);
      lo = any ? std::min(lo, a) : a;
      hi = any ? std::max(hi, b) : b;
      any = true;
    }
  if (!any) throw PreconditionFailed("GlyphoraEncoder problem: the trial has no points");
  return {lo, hi};
}
}  // namespace

std::pair<double, double> trial_xlim(const UiCharacters& characters) {
  return trial_limits(characters, [](const UiStroke& s) { return s.xlim(); });
}

std::pair<double, double> trial_ylim(const UiCharacters& characters) {
  return trial_limits(characters, [](const UiStroke& s) { return s.ylim(); });
}

// Mirrors left and right about the middle of the trial's extent, which leaves the extent in place:
// for 2 to 8 the middle is 5, so 2 and 8 change places. Strokes are altered in place, and a second
// call mirrors them back, up to rounding.
void rotate_horizontally(const UiCharacters& characters) {
  // The limits are taken once, before any point moves; a middle recomputed along the way would
  // mirror strokes about different lines.
  const auto [lo, hi] = trial_xlim(characters);
  const double mid = (lo + hi) / 2;
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      for (auto& p : s->trajectory) p = p.rotate_x(mid);
}

void rotate_vertically(const UiCharacters& characters) {
  const auto [lo, hi] = trial_ylim(characters);
  const double mid = (lo + hi) / 2;
  for (const auto& c : characters)
    for (const auto& s : c->strokes)
      for (auto& p : s->trajectory) p = p.rotate_y(mid);
}

// --- coded strokes -----------------------------------------------------------------------

void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes) {
  // Too few strokes is merely reported, whereas the checks below throw. They all come before the
  // first change, so a refused merge leaves the trial untouched.
  if (strokes.size() < 2) {
    diag::out() << format("GlyphoraEncoder warning: cannot merge less than 2 strokes (trial #{})", trial.trial_id)
                << '\n';
    return;
  }
  std::vector<int> nums;
  // The strokes must be given in rising order without gaps: 3, 4, 5 passes, while 3, 5 and 4, 3
  // are refused. This also keeps the joined trajectory in order.
  for (const auto& s : strokes) nums.push_back(s->stroke_num);
  for (std::size_t i = 1; i < nums.size(); ++i)
    if (nums[i] != nums[i - 1] + 1)
      throw Error(format("GlyphoraEncoder problem: cannot merge non-consecutive strokes({})", bracketed(nums)));
  std::vector<int> char_nums;
  for (const auto& s : strokes)
    if (std::find(char_nums.begin(), char_nums.end(), s->char_num) == char_nums.end()) char_nums.push_back(s->char_num);
  if (char_nums.size() > 1)
    throw Error(format("GlyphoraEncoder problem: cannot merge strokes from different characters({})",
                       bracketed(char_nums, "{", "}")));
  CharacterPtr character;
  // Number 0 is taken as belonging to no character, so nothing is looked up and the strokes leave
  // the trial's list alone.
  if (char_nums.front() != 0) {
    for (const auto& c : trial.characters)
      if (c->char_num == char_nums.front()) {
        character = c;
        break;
      }
    if (!character) throw Error(format("GlyphoraEncoder problem: cannot find character #{}", char_nums.front()));
  }
  // The first stroke takes in the points of the others and remains as the merged stroke; the rest
  // are removed from both the trial and the character, which must go on listing the same strokes.
  Stroke& first = *strokes.front();
  for (std::size_t i = 1; i < strokes.size(); ++i) {
    first.trajectory.insert(first.trajectory.end(), strokes[i]->trajectory.begin(), strokes[i]->trajectory.end());
    std::erase(trial.strokes, strokes[i]);
    if (character) std::erase(character->strokes, strokes[i]);
  }
  // Closes the gap in the numbering: after merging 3, 4 and 5 into 3, the former stroke 6 becomes
  // 4.
  _renumber_all_strokes(trial);
  _renumber_chars_and_strokes(trial.characters);
}

}  // namespace glyphora::encoder
