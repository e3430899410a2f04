/*
 * Builds and edits the division of a trial's samples into strokes and characters. Strokes are
 * half-open ranges of samples, and characters are half-open ranges of strokes.
 * create_default_characters makes the first proposal; the edits that cut, join or delete copy the
 * characters into Pieces, change those, and let laid_out compute new ranges and renumber the
 * extends links. They assign the result to the trial as their last step, so a refused edit leaves
 * it as it was. Extends holds a character's number, one more than its index.
 */
#include "coding/segmentation.hpp"

#include <algorithm>
#include <limits>

#include "common/error.hpp"
#include "common/strfmt.hpp"

namespace glyphora::coding {

namespace {

// An empty span is refused here, so x_extent and y_extent refuse it as well; callers check for
// points first where strokes may be empty.
trajectory::Bounds extent(std::span<const Sample> points) {
  if (points.empty()) throw PreconditionFailed("GlyphoraEncoder problem: a stroke without points has no extent");
  return trajectory::bounds_of(points);
}

// The shared length is measured against the shorter interval, so a small stroke inside a wide one
// counts fully. For 0 to 10 and 8 to 12 the overlap is 2, the shorter length 4 and the ratio 0.5.
double overlap_ratio(double min1, double max1, double min2, double max2) {
  const double overlap = std::max(0.0, std::min(max1, max2) - std::max(min1, min2));
  const double reference = std::min(max1 - min1, max2 - min2);
  // An interval without width, such as a dot's, would divide by zero; it counts as full overlap
  // wherever it lies.
  return reference == 0 ? 1.0 : overlap / reference;
}

// An edit works on the characters as lists of strokes, as a coder thinks of
// them, and lays them out as ranges again when done. Each character in the
// list knows which characters of the value before the edit it stands for
// (whoever extended those extends it now) and whose `extends` it keeps.
struct Piece {
  std::vector<StrokeRange> strokes;
  // Indices before the edit. A merged piece stands for two characters; a piece newly cut off
  // stands for none, so existing links stay with the part that remains.
  std::vector<std::size_t> stands_for;
  // Empty when the piece is to start without a link, as both halves of a split do.
  std::optional<std::size_t> keeps_extends_of;

  // An index past the end gives false, so merge_spaces can ask about i + 1 without checking the
  // length.
  bool is_space_at(std::size_t i) const { return i < strokes.size() && !strokes[i].on_paper; }
};

// At first each piece stands for its own character and keeps that character's extends, so laying
// the pieces out unchanged gives the same links again.
std::vector<Piece> pieces_of(const Segmentation& trial) {
  std::vector<Piece> out;
  out.reserve(trial.characters.size());
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    const auto& range = trial.characters[c];
    out.push_back({std::vector<StrokeRange>(trial.strokes.begin() + static_cast<std::ptrdiff_t>(range.begin),
                                            trial.strokes.begin() + static_cast<std::ptrdiff_t>(range.end)),
                   {c},
                   c});
  }
  return out;
}

// The characters `pieces` laid out as ranges over `before`'s samples, each
// extends following the character it meant, or cleared when that character
// is gone or is the extender itself. Samples are never reordered by an edit.
Segmentation laid_out(const Segmentation& before, const std::vector<Piece>& pieces, std::vector<Sample> samples) {
  Segmentation out;
  out.samples = std::move(samples);
  // Maps each old character to its new index, and stays empty for one that is gone. Example: with
  // three characters, the third extending 2, merging the first two gives the map 0, 0, 1; the
  // third's link then leads to index 0 and becomes 1.
  std::vector<std::optional<std::size_t>> now(before.characters.size());
  for (std::size_t j = 0; j < pieces.size(); ++j)
    for (const std::size_t was : pieces[j].stands_for) now[was] = j;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    CharacterRange c;
    // Strokes are appended piece by piece, so the characters' ranges follow each other without
    // gaps, whatever was inserted or erased.
    c.begin = out.strokes.size();
    out.strokes.insert(out.strokes.end(), pieces[j].strokes.begin(), pieces[j].strokes.end());
    c.end = out.strokes.size();
    if (pieces[j].keeps_extends_of) {
      const auto& e = before.characters[*pieces[j].keeps_extends_of].extends;
      if (e && *e >= 1 && static_cast<std::size_t>(*e) <= before.characters.size()) {
        const auto target = now[static_cast<std::size_t>(*e - 1)];
        // The link is dropped when its target has vanished or is this very piece, as when a
        // character is merged with the one it extended.
        if (target && *target != j) c.extends = Segmentation::number(*target);
      } else {
        c.extends = e;  // names no character: left as it was
      }
    }
    out.characters.push_back(c);
  }
  return out;
}

// For edits that keep every sample; the overload with samples serves the split into two trials,
// where each part has its own.
Segmentation laid_out(const Segmentation& before, const std::vector<Piece>& pieces) {
  return laid_out(before, pieces, before.samples);
}

// Joins strokes i and i + 1 of the piece when both are in the air.
bool merge_spaces(Piece& piece, std::size_t i) {
  // Relies on the two strokes being neighbours in the samples, since only the end is taken over: 3
  // to 5 and 5 to 9 become 3 to 9.
  if (!piece.is_space_at(i) || !piece.is_space_at(i + 1)) return false;
  piece.strokes[i].end = piece.strokes[i + 1].end;
  piece.strokes.erase(piece.strokes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  return true;
}

// The result is in ascending order, so neighbouring entries are the nearest characters with
// points, even when others lie between them.
std::vector<std::size_t> characters_with_points(const Segmentation& trial) {
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < trial.characters.size(); ++c)
    if (trial.has_points(c)) out.push_back(c);
  return out;
}

}  // namespace

// --- the value -------------------------------------------------------------------

std::span<const Sample> Segmentation::points_of_character(std::size_t character) const {
  // at() throws on an index out of range. The strokes of a character follow each other in the
  // samples, so one span from the first one's begin to the last one's end covers them.
  const auto& c = characters.at(character);
  if (c.empty()) return {};
  const std::size_t begin = strokes[c.begin].begin;
  return std::span<const Sample>(samples).subspan(begin, strokes[c.end - 1].end - begin);
}

// Gives indices into the trial's strokes, not positions within the character, and includes ink
// strokes without samples.
std::vector<std::size_t> Segmentation::ink_strokes(std::size_t character) const {
  std::vector<std::size_t> out;
  const auto& c = characters.at(character);
  for (std::size_t s = c.begin; s < c.end; ++s)
    if (strokes[s].on_paper) out.push_back(s);
  return out;
}

// Stricter than asking for an ink stroke: at least one must hold a sample, which is what ink_span
// needs.
bool Segmentation::has_ink_points(std::size_t character) const {
  const auto& c = characters.at(character);
  for (std::size_t s = c.begin; s < c.end; ++s)
    if (strokes[s].on_paper && !strokes[s].empty()) return true;
  return false;
}

std::vector<Sample> Segmentation::ink_points() const {
  std::vector<Sample> out;
  for (const auto& s : strokes)
    if (s.on_paper) out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(s.begin),
                               samples.begin() + static_cast<std::ptrdiff_t>(s.end));
  return out;
}

// The ranges are half-open, so a stroke equal to a character's end belongs to a later one.
std::size_t Segmentation::character_of(std::size_t stroke) const {
  for (std::size_t c = 0; c < characters.size(); ++c)
    if (stroke >= characters[c].begin && stroke < characters[c].end) return c;
  throw PreconditionFailed(format("GlyphoraEncoder problem: stroke {} is in no character", stroke));
}

std::pair<double, double> x_extent(std::span<const Sample> points) {
  const auto b = extent(points);
  return {b.min_x, b.max_x};
}

std::pair<double, double> y_extent(std::span<const Sample> points) {
  const auto b = extent(points);
  return {b.min_y, b.max_y};
}

// --- the default proposal ----------------------------------------------------------

std::vector<StrokeRange> split_into_strokes(std::span<const Sample> samples) {
  std::vector<StrokeRange> strokes;
  // Starting in the air makes the first stroke an in-air one, even if it is empty. For the three
  // samples ink, ink, air the strokes are 0 to 0 in the air, 0 to 2 ink and 2 to 3 in the air.
  bool prev_on_paper = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A pressure equal to the threshold still counts as in the air.
    const bool on_paper = samples[i].z > segmentation_pressure_threshold;
    if (on_paper != prev_on_paper) {
      strokes.push_back({begin, i, prev_on_paper});
      begin = i;
    }
    prev_on_paper = on_paper;
  }
  // The last run has no change after it to close it. With no samples at all this gives one empty
  // in-air stroke.
  strokes.push_back({begin, samples.size(), prev_on_paper});
  return strokes;
}

double x_overlap_ratio(std::span<const Sample> a, std::span<const Sample> b) {
  const auto [min1, max1] = x_extent(a);
  const auto [min2, max2] = x_extent(b);
  return overlap_ratio(min1, max1, min2, max2);
}

Segmentation create_default_characters(std::vector<Sample> samples, double max_within_char_overlap) {
  Segmentation trial;
  trial.samples = std::move(samples);
  trial.strokes = split_into_strokes(trial.samples);
  // The overlap is measured against all ink gathered in the current character
  // so far; only its x extent matters, so it is kept as a running interval.
  bool has_ink = false;
  // Meaningful only once the current character has ink with points; a new character's first ink
  // overwrites the interval.
  double ink_min = 0, ink_max = 0;
  for (std::size_t s = 0; s < trial.strokes.size(); ++s) {
    const StrokeRange& stroke = trial.strokes[s];
    bool start_new = false;
    // The first stroke opens the first character even though it is in the air, so each stroke has
    // a character to belong to.
    if (trial.characters.empty()) {
      start_new = true;
    } else if (!stroke.on_paper || !has_ink) {
      start_new = false;
    } else if (stroke.empty()) {
      start_new = true;
    } else {
      const auto [smin, smax] = x_extent(trial.points(stroke));
      // With ink from 0 to 10 and a stroke from 9 to 19, the ratio is 0.1: a limit of 0.2 starts a
      // new character, a limit of 0.1 does not. In-air strokes never get here, so the movement
      // before a new character stays at the end of the previous one.
      start_new = overlap_ratio(ink_min, ink_max, smin, smax) < max_within_char_overlap;
    }
    const bool ink_with_points = stroke.on_paper && !stroke.empty();
    if (start_new) {
      has_ink = stroke.on_paper;
      if (ink_with_points) std::tie(ink_min, ink_max) = x_extent(trial.points(stroke));
      trial.characters.push_back({s, s + 1, std::nullopt});
    } else {
      if (ink_with_points) {
        const auto [smin, smax] = x_extent(trial.points(stroke));
        // Without earlier ink the interval is taken over from the stroke, since the old values may
        // belong to the previous character.
        ink_min = has_ink ? std::min(ink_min, smin) : smin;
        ink_max = has_ink ? std::max(ink_max, smax) : smax;
      }
      if (stroke.on_paper) has_ink = true;
      // Strokes are taken in order, so extending the last character by one keeps the ranges
      // adjacent.
      trial.characters.back().end = s + 1;
    }
  }
  return trial;
}

// --- editing operations --------------------------------------------------------------

std::pair<Segmentation, Segmentation> split_into_2_trials(const Segmentation& trial, std::size_t last) {
  // The chosen character is the last one of the first part and must have points; an index without
  // any is refused.
  const auto with_points = characters_with_points(trial);
  const auto pos = std::find(with_points.begin(), with_points.end(), last);
  if (pos == with_points.end())
    throw PreconditionFailed("GlyphoraEncoder problem: the chosen character has no points in this trial");
  // Choosing the last character with points moves the cut one back: with points in characters 0, 2
  // and 3, choosing 3 cuts after 2.
  std::size_t chosen = last;
  // The second sub-trial must receive ink.
  if (with_points.size() > 1 && pos + 1 == with_points.end()) chosen = with_points[with_points.size() - 2];
  auto pieces = pieces_of(trial);
  std::vector<Piece> first(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
  std::vector<Piece> second(pieces.begin() + static_cast<std::ptrdiff_t>(chosen) + 1, pieces.end());
  // Each part holds its own samples; a link into the other part is gone.
  std::size_t cut = 0;
  // The cut is the end of the first part's furthest stroke, and it is also where the second part's
  // samples begin.
  for (const auto& p : first)
    for (const auto& s : p.strokes) cut = std::max(cut, s.end);
  Segmentation a = laid_out(trial, first, std::vector<Sample>(trial.samples.begin(),
                                                              trial.samples.begin() + static_cast<std::ptrdiff_t>(cut)));
  // The second part counts its samples from 0 again: with a cut of 40, a stroke from 40 to 55
  // becomes 0 to 15.
  for (auto& p : second)
    for (auto& s : p.strokes) {
      s.begin -= cut;
      s.end -= cut;
    }
  Segmentation b = laid_out(trial, second,
                            std::vector<Sample>(trial.samples.begin() + static_cast<std::ptrdiff_t>(cut), trial.samples.end()));
  return {std::move(a), std::move(b)};
}

void split_character(Segmentation& trial, std::size_t character, std::size_t stroke) {
  if (character >= trial.characters.size() || stroke < trial.characters[character].begin ||
      stroke >= trial.characters[character].end)
    throw PreconditionFailed("GlyphoraEncoder problem: the chosen stroke is not in the chosen character");
  const auto ink = trial.ink_strokes(character);
  const bool last_ink = !ink.empty() && ink.back() == stroke;
  // The cut falls after the chosen stroke, but before it when it is the last ink, which would
  // otherwise leave no ink for the second part. With air, ink, air, ink, choosing the first ink
  // cuts after 2 strokes, and choosing the last cuts after 3.
  const std::size_t cut = (last_ink ? stroke : stroke + 1) - trial.characters[character].begin;
  auto pieces = pieces_of(trial);
  Piece& old = pieces[character];
  // The second part stands for no earlier character, so whoever extended the old one now extends
  // the first part.
  Piece second{std::vector<StrokeRange>(old.strokes.begin() + static_cast<std::ptrdiff_t>(cut), old.strokes.end()),
               {},
               std::nullopt};
  old.strokes.resize(cut);
  old.keeps_extends_of.reset();  // both parts start without
  pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(character) + 1, std::move(second));
  trial = laid_out(trial, pieces);
}

void merge_characters(Segmentation& trial, std::size_t character) {
  const auto with_points = characters_with_points(trial);
  // With fewer than two characters with points there is no partner, and the call does nothing.
  if (with_points.size() < 2) return;
  auto pos = std::find(with_points.begin(), with_points.end(), character);
  if (pos == with_points.end()) {
    std::vector<int> nums;
    for (const auto c : with_points) nums.push_back(Segmentation::number(c));
    throw Error(format("GlyphoraEncoder problem ENC-MERGE-001 (char_num={}, on_pen={})",
                       Segmentation::number(character), bracketed(nums)));
  }
  // The partner is the next character with points; the last one has none after it and joins the
  // one before.
  if (pos + 1 == with_points.end()) --pos;
  const std::size_t first = *pos, second = *(pos + 1);
  auto pieces = pieces_of(trial);
  // Characters without points between the two stay where they are: the
  // merged one takes the first's place.
  Piece& merged = pieces[first];
  merged.strokes.insert(merged.strokes.end(), pieces[second].strokes.begin(), pieces[second].strokes.end());
  // Links to either of the two now lead to the merged character, which keeps the first one's
  // extends while the second's is dropped.
  merged.stands_for.push_back(second);
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(second));
  trial = laid_out(trial, pieces);
}

void split_stroke(Segmentation& trial, std::size_t stroke, std::size_t sample) {
  if (stroke >= trial.strokes.size()) throw PreconditionFailed("GlyphoraEncoder problem: no such stroke");
  // Taken by value: it holds the old range while the pieces are rebuilt.
  const StrokeRange s = trial.strokes[stroke];
  if (sample < s.begin || sample >= s.end)
    throw PreconditionFailed("GlyphoraEncoder problem: the chosen point is not in the chosen stroke");
  // The chosen sample stays in the front part, so after the stroke's last sample there is nothing
  // to cut off.
  if (sample + 1 == s.end) return;
  const std::size_t holder = trial.character_of(stroke);
  auto pieces = pieces_of(trial);
  Piece& old = pieces[holder];
  const std::size_t at = stroke - trial.characters[holder].begin;
  // The tail becomes a character of its own, with the strokes that followed in the old one.
  // Splitting 10 to 20 at sample 14 leaves 10 to 15 in front and begins the new character with 15
  // to 20.
  Piece tail{{StrokeRange{sample + 1, s.end, true}}, {}, std::nullopt};
  tail.strokes.insert(tail.strokes.end(), old.strokes.begin() + static_cast<std::ptrdiff_t>(at) + 1, old.strokes.end());
  old.strokes.resize(at);
  old.strokes.push_back({s.begin, sample + 1, true});
  old.keeps_extends_of.reset();
  pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(holder) + 1, std::move(tail));
  trial = laid_out(trial, pieces);
}

namespace {

// The first and the last ink sample of a character with ink.
std::pair<std::size_t, std::size_t> ink_span(const Segmentation& trial, std::size_t character) {
  // Both ends are inclusive, and ink strokes without samples are passed over.
  const auto ink = trial.ink_strokes(character);
  std::optional<std::size_t> first, last;
  for (const std::size_t s : ink)
    if (!trial.strokes[s].empty()) {
      if (!first) first = trial.strokes[s].begin;
      last = trial.strokes[s].end - 1;
    }
  if (!first) throw PreconditionFailed("GlyphoraEncoder problem: the character has no ink");
  return {*first, *last};
}

}  // namespace

// A boundary is the first ink sample of a character with ink, paired with that character's index;
// the first such character has none. If character 0 has ink, 1 only air and 2 ink from sample 40,
// the single boundary is 2 with 40.
std::vector<std::pair<std::size_t, std::size_t>> boundaries(const Segmentation& trial) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  bool first = true;
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    if (!trial.has_ink_points(c)) continue;
    if (!first) out.emplace_back(c, ink_span(trial, c).first);
    first = false;
  }
  return out;
}

void move_boundary(Segmentation& trial, std::size_t character, std::size_t sample) {
  const auto all = boundaries(trial);
  const auto at = std::find_if(all.begin(), all.end(), [&](const auto& b) { return b.first == character; });
  if (at == all.end()) throw PreconditionFailed("GlyphoraEncoder problem: no boundary begins that character");
  std::size_t previous = 0;  // the character with ink just before
  for (std::size_t c = 0; c < character; ++c)
    if (trial.has_ink_points(c)) previous = c;
  const std::size_t now = at->second;
  if (sample == now) return;
  // The limits leave both sides ink: the earlier character keeps at least its first ink sample,
  // the later one at least its last.
  if (sample <= ink_span(trial, previous).first || sample > ink_span(trial, character).second)
    throw Error("The boundary can only move between the characters on either side of it");
  std::size_t stroke = 0;
  // Finds the stroke that holds the sample; empty strokes cannot match, and a sample in the air is
  // refused below.
  while (stroke < trial.strokes.size() && !(trial.strokes[stroke].begin <= sample && sample < trial.strokes[stroke].end))
    ++stroke;
  if (stroke == trial.strokes.size() || !trial.strokes[stroke].on_paper)
    throw Error("A boundary moves to a dot of ink");
  const std::size_t holder = trial.character_of(stroke);
  // Works on a copy because a split and a merge follow, and a throw from either must leave the
  // trial unchanged. Moving a boundary from 40 back to 30 inside a stroke from 20 to 38 splits off
  // 30 to 38, which then merges with the character after it; moving forward, the split-off front
  // merges with the previous one.
  Segmentation moved = trial;
  // A character begins at the sample: the stroke cut before it, or the
  // character cut before its stroke.
  if (sample > moved.strokes[stroke].begin)
    split_stroke(moved, stroke, sample - 1);
  else
    split_character(moved, holder, stroke - 1);
  // The piece between the old place and the new joins the character it left.
  merge_characters(moved, sample < now ? holder + 1 : previous);
  trial = std::move(moved);
}

std::string delete_stroke(Segmentation& trial, std::size_t stroke) {
  // The trial must keep some ink, so its only remaining ink stroke is not deleted. This is
  // answered with a message rather than an exception; an empty text means the deletion was done.
  if (trial.characters.size() == 1) {
    const auto ink = trial.ink_strokes(0);
    if (trial.characters[0].size() == 1 || (ink.size() == 1 && ink.front() == stroke))
      return "You cannot delete the last character in the trial";
  }
  if (stroke >= trial.strokes.size()) throw Error("Deleted stroke was not found in this trial");
  const std::size_t k = trial.character_of(stroke);
  std::size_t i = stroke - trial.characters[k].begin;
  if (!trial.strokes[stroke].on_paper)
    throw Error(format("Stroke #{}.{} cannot be deleted - it's already a deleted stroke", Segmentation::number(k),
                       i + 1));
  auto pieces = pieces_of(trial);
  Piece& piece = pieces[k];
  // Deleting keeps the samples and only turns the stroke into in-air movement.
  piece.strokes[i].on_paper = false;
  // The stroke before is tried first, and i steps back because the joined stroke sits there.
  // Deleting the ink of air, ink, air joins twice and leaves a single in-air stroke.
  if (i > 0 && merge_spaces(piece, i - 1)) --i;
  merge_spaces(piece, i);

  if (k == 0 && piece.strokes.size() == 1 && pieces.size() > 1) {
    // The first character is only in-air movement now: it joins the front of
    // the next, and who extended it extends nothing.
    Piece& next = pieces[1];
    // Put in front, the movement meets the next character's own leading air, if it has some, and
    // the two are joined so that no two in-air strokes stand side by side.
    next.strokes.insert(next.strokes.begin(), piece.strokes.front());
    merge_spaces(next, 0);
    pieces.erase(pieces.begin());
  } else if (k > 0 && piece.is_space_at(0)) {
    // Its leading in-air movement goes back to the previous character.
    Piece& prev = pieces[k - 1];
    prev.strokes.push_back(piece.strokes.front());
    // After the push, size - 2 is the stroke that used to be last; it is joined with the new one
    // if it is in the air too.
    merge_spaces(prev, prev.strokes.size() - 2);
    piece.strokes.erase(piece.strokes.begin());
    // A character whose only ink was deleted is empty once its movement has moved back, and goes;
    // links to it are cleared by laid_out.
    if (piece.strokes.empty()) pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
  }
  trial = laid_out(trial, pieces);
  return "";
}

// The earliest of the connected characters becomes the base that the others extend. The list is
// taken as the whole group: for indices 1 and 3, character 3 gets extends 2, and an unlisted
// character that extended 2 is released.
void set_extending_characters(Segmentation& trial, const std::vector<std::size_t>& connected) {
  if (connected.size() < 2) return;
  // at() throws for a bad index before anything is written, so the links are not left half
  // changed.
  for (const auto c : connected) (void)trial.characters.at(c);
  const std::size_t base = *std::min_element(connected.begin(), connected.end());
  const int base_num = Segmentation::number(base);
  for (const auto c : connected)
    if (c != base) trial.characters[c].extends = base_num;
  for (std::size_t c = 0; c < trial.characters.size(); ++c)
    if (std::find(connected.begin(), connected.end(), c) == connected.end() &&
        trial.characters[c].extends == base_num)
      trial.characters[c].extends.reset();
}

void disconnect_extending_characters(Segmentation& trial, const std::vector<std::size_t>& connected) {
  if (connected.size() < 2) return;
  for (const auto c : connected) (void)trial.characters.at(c);
  const int base = Segmentation::number(*std::min_element(connected.begin(), connected.end()));
  // A link to anything but the group's base refuses the whole request before a link is cleared.
  // For indices 1 and 3 the base is number 2, so a character extending 1 is foreign.
  bool foreign = false;
  // Serves only the error message: each value once, in order of appearance.
  std::vector<std::optional<int>> distinct;
  for (const auto c : connected) {
    const auto& e = trial.characters[c].extends;
    if (e && *e != base) foreign = true;
    if (std::find(distinct.begin(), distinct.end(), e) == distinct.end()) distinct.push_back(e);
  }
  if (foreign) {
    std::vector<std::string> texts;
    for (const auto& e : distinct) texts.push_back(e ? std::to_string(*e) : "None");
    throw InvalidValue(format("GlyphoraEncoder error ENC-DISC-EXT-001 (base={}, extending={})", base, bracketed(texts)));
  }
  for (const auto c : connected) trial.characters[c].extends.reset();
}

// --- mirroring and extents ---------------------------------------------------------------

std::pair<double, double> trial_x_extent(const Segmentation& trial) {
  // Checked here so that the message speaks of the trial rather than of a stroke.
  if (trial.samples.empty()) throw PreconditionFailed("GlyphoraEncoder problem: the trial has no points");
  return x_extent(trial.samples);
}

std::pair<double, double> trial_y_extent(const Segmentation& trial) {
  if (trial.samples.empty()) throw PreconditionFailed("GlyphoraEncoder problem: the trial has no points");
  return y_extent(trial.samples);
}

void mirror_horizontally(Segmentation& trial) {
  const auto [lo, hi] = trial_x_extent(trial);
  const double mid = (lo + hi) / 2;
  // Reflects about the middle of the extent, so the trial keeps its place: between 10 and 30 the
  // middle is 20, and 12 becomes 28. Strokes, characters and times are untouched.
  for (auto& p : trial.samples) p.x = 2 * mid - p.x;
}

void mirror_vertically(Segmentation& trial) {
  const auto [lo, hi] = trial_y_extent(trial);
  const double mid = (lo + hi) / 2;
  // The same reflection for y; x stays as it is.
  for (auto& p : trial.samples) p.y = 2 * mid - p.y;
}

// The number of letters a response should have: characters without points and those that extend
// another add none, so four characters with points, one of them extending, give 3.
int response_length(const Segmentation& trial) {
  int n = 0;
  for (std::size_t c = 0; c < trial.characters.size(); ++c)
    if (trial.has_points(c) && !trial.characters[c].extends) ++n;
  return n;
}

}  // namespace glyphora::coding
