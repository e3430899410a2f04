/*
 * Converts between a recorded trial, the editable segmentation and the coded folder. A recording
 * starts out as sub-trial 1 of a proposal, save hands an edited sub-trial to the folder, and
 * for_each_sub_trial walks a folder and turns its trials back into the editing model through
 * segmentation_of. as_saved works out in memory what such a round trip leaves of a segmentation,
 * so its rules have to change together with those of writing and of segmentation_of.
 */
#include "coding/sub_trial.hpp"

#include <map>
#include <optional>
#include <vector>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "codedsession/coded_trial.hpp"

namespace glyphora::coding {

using codedsession::CodedTrial;
using codedsession::CodedTrialPtr;
using codedsession::Stroke;

// Fields the recording lacks become empty strings, and save leaves empty time and date strings
// unset again, so both must go on treating empty as absent.
TrialInfo trial_info_of(const rawsession::RawTrial& raw) {
  return {raw.trial_id,
          raw.target_id,
          raw.stimulus,
          raw.time_in_session.value_or(""),
          raw.time_in_day.value_or(""),
          raw.date.value_or(""),
          raw.sound_file_length.to_string()};
}

SubTrial proposed_sub_trial(const rawsession::RawTrial& raw, Segmentation proposal) {
  return {trial_info_of(raw), 1, std::move(proposal), "", ""};
}

// The first pass finds the runs of one character number and gives the strokes their owners; the
// second ties the folder's numbers to the resulting positions, so that extends can be translated.
// Numbers 0, 1, 0, 1, 2 give owners 0, 0, 0, 0, 1, hence the characters [0, 4) and [4, 5).
Segmentation segmentation_of(const CodedTrial& trial) {
  Segmentation seg;
  seg.samples = trial.samples();
  // Each stroke's owner: its run's character, or for movement between
  // characters the one before (the first before any ink).
  std::vector<std::optional<std::size_t>> owner(trial.strokes.size());
  std::optional<int> run_number;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trial.strokes.size(); ++i) {
    const Stroke& s = *trial.strokes[i];
    const std::size_t begin = trial.offset_of(s);
    seg.strokes.push_back({begin, begin + s.n_traj_points(), s.on_paper});
    // A 0 leaves run_number alone, so movement in the middle of a character does not break it in
    // two.
    if (s.char_num == 0) {
      if (characters > 0) owner[i] = characters - 1;
      continue;
    }
    if (run_number != s.char_num) {
      run_number = s.char_num;
      ++characters;
    }
    owner[i] = characters - 1;
  }
  if (characters == 0) characters = 1;  // movement only: one character holds it
  for (auto& o : owner)
    if (!o) o = 0;
  // A stroke without points keeps its place: its range starts where the
  // one before ends.
  for (std::size_t i = 0; i < seg.strokes.size(); ++i)
    if (seg.strokes[i].empty()) seg.strokes[i].begin = seg.strokes[i].end = i ? seg.strokes[i - 1].end : 0;
  seg.characters.assign(characters, CharacterRange{});
  // Owners never decrease along the strokes, so one forward index is enough and each range begins
  // where the one before it ended.
  for (std::size_t c = 0, i = 0; c < characters; ++c) {
    seg.characters[c].begin = i;
    while (i < owner.size() && *owner[i] == c) ++i;
    seg.characters[c].end = i;
  }
  // Which character each extends, by the numbers the folder gave them.
  std::map<int, std::size_t> position_of;  // coded number -> character
  // Runs are counted again exactly as above, so that c matches the character positions. If a
  // number comes back in a later run, emplace keeps its first position while c still moves on.
  run_number.reset();
  for (std::size_t i = 0, c = 0; i < trial.strokes.size(); ++i) {
    const int n = trial.strokes[i]->char_num;
    if (n == 0 || n == run_number) continue;
    run_number = n;
    position_of.emplace(n, c++);
  }
  for (const auto& ch : trial.characters) {
    const auto at = position_of.find(ch->char_num);
    if (!ch->extends || at == position_of.end()) continue;
    // A link is kept only when its base comes earlier in the sub-trial. With coded numbers 3 and
    // 5, where 5 extends 3, the positions are 0 and 1 and the second character gets extends = 1.
    const auto base = position_of.find(*ch->extends);
    if (base != position_of.end() && base->second < at->second)
      seg.characters[at->second].extends = Segmentation::number(base->second);
  }
  return seg;
}

Segmentation as_saved(const Segmentation& segmentation) {
  Segmentation out = segmentation;
  for (auto& p : out.samples) {
    // Formatting and parsing gives the very double that the three-decimal text reads back as:
    // 0.1234 becomes 0.123.
    p.t = numformat::parse_decimal(numformat::fixed(p.t, 3)).value_or(p.t);
    // The negated test also turns a NaN pressure into 0, which a test for p.z <= 0 would let
    // through.
    if (!(p.z > 0)) p.z = 0;
  }
  std::vector<CharacterRange>& chars = out.characters;
  // Both ends move together, so the ranges stay adjacent: [0, 3) and [3, 6) with stroke 3 in the
  // air become [0, 4) and [4, 6). A character of in-air strokes alone ends up empty and is dropped
  // below.
  for (std::size_t c = 1; c < chars.size(); ++c)
    while (chars[c].begin < chars[c].end && !out.strokes[chars[c].begin].on_paper) {
      ++chars[c - 1].end;
      ++chars[c].begin;
    }
  // Characters without ink: their strokes (in the air) go to the one before,
  // or, for the first, to the next with ink.
  const auto has_ink = [&](const CharacterRange& c) {
    for (std::size_t i = c.begin; i < c.end; ++i)
      if (out.strokes[i].on_paper) return true;
    return false;
  };
  // Maps an old position to the new one; it stays unset for a character that is dropped.
  std::vector<std::optional<std::size_t>> now(chars.size());
  std::vector<CharacterRange> kept;
  for (std::size_t c = 0; c < chars.size(); ++c) {
    if (has_ink(chars[c]) || chars.size() == 1) {
      now[c] = kept.size();
      CharacterRange r = chars[c];
      if (!kept.empty()) r.begin = kept.back().end;  // what lay between comes along
      kept.push_back(r);
    } else if (!kept.empty()) {
      // Before any character is kept nothing happens here; setting the front's begin to 0 below
      // picks those strokes up.
      kept.back().end = chars[c].end;
    }
  }
  if (kept.empty()) {  // no ink anywhere: one character holds the movement
    kept.push_back({0, out.strokes.size(), std::nullopt});
    now.assign(chars.size(), std::size_t{0});
  } else {
    kept.front().begin = 0;
    kept.back().end = out.strokes.size();
  }
  // This waits for the loop above because extends still holds old numbers and needs the finished
  // map. If the second of three characters was dropped, a third that extended 1 keeps 1, while one
  // that extended 2 loses its link.
  for (auto& c : kept)
    if (c.extends) {
      const auto e = static_cast<std::size_t>(*c.extends);
      const auto target = e >= 1 && e <= now.size() ? now[e - 1] : std::nullopt;
      c.extends.reset();
      if (target && Segmentation::number(*target) < Segmentation::number(static_cast<std::size_t>(&c - kept.data())))
        c.extends = Segmentation::number(*target);
    }
  chars = std::move(kept);
  return out;
}

void save(const SubTrial& sub_trial, codedsession::CodedFolder& out) {
  const TrialInfo& info = sub_trial.trial;
  // The index fields go back into a RawTrial because save_trial takes them in that form; the
  // samples travel in the segmentation.
  rawsession::RawTrialFields fields;
  if (!info.time_in_session.empty()) fields.time_in_session = info.time_in_session;
  if (!info.time_in_day.empty()) fields.time_in_day = info.time_in_day;
  if (!info.date.empty()) fields.date = info.date;
  fields.sound_file_length = Value(info.sound_file_length);
  const rawsession::RawTrial raw(info.trial_id, info.target_id, info.target, {}, std::move(fields));
  coding::save_trial(raw, sub_trial.response, sub_trial.rc, sub_trial.segmentation, sub_trial.sub_trial_num, out);
}

namespace {

// The index rows' cells as the index holds them, in order.
std::vector<std::map<std::string, std::string>> index_texts(const std::string& dir) {
  std::vector<std::map<std::string, std::string>> out;
  csv::Reader reader = csv::Reader::from_file(files::join(dir, codedsession::index_file_name), csv::Decoding::drop_invalid);
  csv::Row row;
  while (reader.next(row)) {
    auto& cells = out.emplace_back();
    for (const auto& name : reader.fieldnames())
      if (const auto cell = row.get(name)) cells[name] = std::string(*cell);
  }
  return out;
}

}  // namespace

// Two readings of the index advance in step: the loader supplies the parsed trial, the rows supply
// the cell texts. Problems are judged after the walk, so `each` may already have received
// sub-trials when the folder is refused.
void for_each_sub_trial(const std::string& dir, const std::function<void(SubTrial&&)>& each,
                        std::optional<long long> trial_id) {
  const auto rows = index_texts(dir);
  std::vector<std::string> problems;
  std::size_t next_row = 0;
  codedsession::TrialIndexFilter only;
  if (trial_id) only = [&](const Record& row) { return row.get("trial_id").as_int() == *trial_id; };
  codedsession::for_each_trial(
      dir, std::nullopt, only,
      [&](CodedTrialPtr t) {
        // The loader takes the rows in order and leaves none out but those
        // it reports (which refuse the folder below).
        // (By number: "07" is trial 7.)
        const auto id_of = [](const std::map<std::string, std::string>& cells) {
          const auto it = cells.find("trial_id");
          return it == cells.end() ? std::nullopt : numformat::parse_whole(text::trim(it->second));
        };
        while (next_row < rows.size() && id_of(rows[next_row]) != t->trial_id) ++next_row;
        if (next_row == rows.size()) return;
        // Taking a row moves next_row on, so two sub-trials of one trial get successive rows. With
        // rows for trials 7, 7 and 9 and only 9 wanted, the loop above passes over the first two.
        const auto& cells = rows[next_row++];
        const auto cell = [&](const char* name) {
          const auto it = cells.find(name);
          return it == cells.end() ? std::string() : it->second;
        };
        SubTrial s{{t->trial_id, cell("target_id"), cell("target"), cell("time_in_session"), cell("time_in_day"),
                    cell("date"), cell("sound_file_length")},
                   t->sub_trial_num,
                   segmentation_of(*t),
                   cell("response"),
                   cell("rc")};
        each(std::move(s));
      },
      problems);
  codedsession::refuse_inconsistent(dir, problems);
}

}  // namespace glyphora::coding
