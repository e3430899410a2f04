// A sub-trial saved into a coded folder reads back equal, whatever editing
// made it, and saving one leaves every other row of the folder byte for byte.

#include "coding/sub_trial.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "common/files.hpp"
#include "corpus.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "coding/letters.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession;
using namespace glyphora::coding;
namespace files = glyphora::files;

namespace {

// Draws an index from 0 to n - 1, both included. n must be at least 1: with 0, the unsigned n - 1
// wraps round to the largest value and the index lands anywhere, so callers test for an empty
// range first where one can occur.
std::size_t pick(std::mt19937& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

// A coder's random work on a proposal: stroke splits, merges, character
// splits and characters joined as extending others.
void edit_at_random(Segmentation& s, std::mt19937& rng) {
  // Zero to five edits, so some proposals are saved untouched. A drawn edit whose conditions fail
  // changes nothing but still counts as one.
  const int edits = static_cast<int>(pick(rng, 6));
  for (int e = 0; e < edits; ++e) {
    switch (pick(rng, 4)) {
      case 0: {
        std::vector<std::size_t> ink;
        for (std::size_t i = 0; i < s.strokes.size(); ++i)
          if (s.strokes[i].on_paper && s.strokes[i].size() > 4) ink.push_back(i);
        if (ink.empty()) break;
        const std::size_t k = ink[pick(rng, ink.size())];
        // The offset runs from 1 to size - 3, which keeps the split point inside the stroke. With
        // 5 samples, the fewest the filter above lets through, it is begin + 1 or begin + 2.
        split_stroke(s, k, s.strokes[k].begin + 1 + pick(rng, s.strokes[k].size() - 3));
        break;
      }
      case 1:
        if (s.characters.size() > 1) merge_characters(s, pick(rng, s.characters.size()));
        break;
      case 2: {
        const std::size_t c = pick(rng, s.characters.size());
        const auto ink = s.ink_strokes(c);
        // The draw leaves out the last ink stroke, so ink remains after the chosen one for the
        // second character. With three ink strokes, the first or the second is picked.
        if (ink.size() > 1) split_character(s, c, ink[pick(rng, ink.size() - 1)]);
        break;
      }
      case 3:
        if (s.characters.size() > 2) {
          const std::size_t a = pick(rng, s.characters.size() - 1);
          // b is drawn from the characters after a, so the pair is always distinct and in writing
          // order. With four characters and a = 1, b is 2 or 3.
          const std::size_t b = a + 1 + pick(rng, s.characters.size() - a - 1);
          // Characters without ink are passed over: both members of the pair must have some.
          if (s.has_ink_points(a) && s.has_ink_points(b)) set_extending_characters(s, {a, b});
        }
        break;
    }
  }
}

// Maps each regular file directly in the folder, by name, to its full contents. Subfolders are not
// entered. Two such snapshots, taken before and after a save, are what the test compares.
std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(files::fs_path(dir)))
    if (e.is_regular_file()) out[files::utf8_of(e.path().filename())] = files::read_file(files::utf8_of(e.path()));
  return out;
}

// A table's lines but those of one sub-trial (rows begin "trial,sub," in the
// strokes and characters tables, "trial,target,sub," in the index).
std::string without(const std::string& table, const std::string& name, long long trial, int sub) {
  std::string out;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    // The line keeps its newline, and a last line without one runs to the end of the text. The
    // kept lines therefore join up to exactly the original bytes.
    const std::string line = table.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? table.size() : end + 1;
    const std::string id = std::to_string(trial) + ",";
    // The commas belong to the match: without them trial 1 would also claim the rows of trial 12.
    bool mine = line.rfind(id + std::to_string(sub) + ",", 0) == 0;
    // In the index the second column is the target, so the test above can hit the wrong row. For
    // trial 3, sub-trial 1, the row "3,1,2," has target 1 and sub-trial 2: the first test says
    // yes, and this one, reading what follows the second comma, replaces that with no.
    if (name == "trials.csv" && line.rfind(id, 0) == 0) {
      const std::size_t second = line.find(',', id.size());
      mine = second != std::string::npos && line.compare(second + 1, std::to_string(sub).size() + 1,
                                                         std::to_string(sub) + ",") == 0;
    }
    if (!mine) out += line;
  }
  return out;
}

// Shown on a failure: what differs is found by eye.
std::string shown(const SubTrial& s) {
  std::string out = std::to_string(s.trial.trial_id) + "." + std::to_string(s.sub_trial_num) + " [" + s.trial.target_id +
                    "|" + s.trial.target + "|" + s.trial.time_in_session + "|" + s.trial.time_in_day + "|" +
                    s.trial.date + "|" + s.trial.sound_file_length + "] response \"" + s.response + "\" rc " + s.rc +
                    ", " + std::to_string(s.segmentation.samples.size()) + " samples\nstrokes";
  for (const auto& st : s.segmentation.strokes)
    out += " " + std::to_string(st.begin) + "-" + std::to_string(st.end) + (st.on_paper ? "i" : "s");
  out += "\ncharacters";
  for (const auto& c : s.segmentation.characters)
    out += " " + std::to_string(c.begin) + "-" + std::to_string(c.end) +
           (c.extends ? "^" + std::to_string(*c.extends) : std::string());
  out += "\n";
  return out;
}

// Compares only the samples both sides have, so an empty result can still mean different lengths;
// shown() prints the counts. Numbers appear with six decimals, so two that differ by less may look
// the same here.
std::string first_sample_difference(const SubTrial& a, const SubTrial& b) {
  for (std::size_t i = 0; i < std::min(a.segmentation.samples.size(), b.segmentation.samples.size()); ++i) {
    const auto& p = a.segmentation.samples[i];
    const auto& q = b.segmentation.samples[i];
    if (!(p == q))
      return "sample " + std::to_string(i) + ": " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
             std::to_string(p.z) + " " + std::to_string(p.t) + " vs " + std::to_string(q.x) + " " +
             std::to_string(q.y) + " " + std::to_string(q.z) + " " + std::to_string(q.t);
  }
  return "";
}

}  // namespace

// A coded sub-trial as text: its fields, strokes (numbers, kind, samples)
// and characters (number, strokes, spaces, letter; extends where asked).
std::string described(const CodedTrial& t, bool with_extends = true) {
  std::string out = std::to_string(t.trial_id) + "." + std::to_string(t.sub_trial_num) + " " +
                    t.target_id.to_string() + " " + t.stimulus.to_string() + " " + t.rc.to_string() + " '" +
                    t.response + "' " + t.traj_file_name.to_string() + "\n";
  for (const auto& st : t.strokes) {
    out += "  stroke " + std::to_string(st->stroke_num) + " of " + std::to_string(st->char_num) +
           (st->on_paper ? " ink" : " air");
    // Only x and time enter the text, at the six decimals of std::to_string, so two trials that
    // differ in y or pressure alone are described alike. The comparison of segmentations in the
    // test covers those.
    for (const auto& p : st->trajectory) out += " " + std::to_string(p.x) + "," + std::to_string(p.t);
    out += "\n";
  }
  for (const auto& c : t.characters) {
    out += "  char " + std::to_string(c->char_num) + " '" + c->character.value_or("-") + "'";
    if (with_extends) out += " extends " + (c->extends ? std::to_string(*c->extends) : std::string("-"));
    out += " strokes";
    for (const auto& st : c->strokes) out += " " + std::to_string(st->stroke_num);
    // A missing space is written as 0, so both sides must agree on its absence as well as on its
    // number.
    out += " spaces " + std::to_string(c->pre_char_space ? c->pre_char_space->stroke_num : 0) + " " +
           std::to_string(c->post_char_space ? c->post_char_space->stroke_num : 0) + "\n";
  }
  return out;
}

TEST(SubTrial, SavedSubTrialsReadBackEqual) {
  for (const bool joined : {false, true}) {
    glyphora::testing::TempDir dir;
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = 16;
    options.joined = joined;
    options.seed = joined ? 5 : 6;
    glyphora::corpus::write_raw_session(dir.file("raw"), options);
    const auto raw = glyphora::rawsession::load_session(dir.file("raw"));
    // Fixed seeds repeat the same run, as every choice comes from this one generator. Adding,
    // removing or reordering a pick changes all later choices, and another standard library may
    // draw different numbers from the same seed.
    std::mt19937 rng(joined ? 17 : 23);
    std::vector<SubTrial> saved;
    std::filesystem::create_directories(dir.file("coded"));
    {
      // The enclosing block ends the folder object's life before the folder is read back below.
      auto folder = glyphora::codedsession::CodedFolder::open_for_writing(dir.file("coded"));
      for (const auto& t : raw.trials()) {
        const Proposal proposal = pick(rng, 2) ? Proposal::letters : Proposal::standard;
        SubTrial s = proposed_sub_trial(*t, propose(t->samples, t->stimulus, proposal));
        edit_at_random(s.segmentation, rng);
        std::vector<SubTrial> parts{s};
        // About one trial in four is saved as two sub-trials, provided there are two characters to
        // part. The cut index leaves out the last character.
        if (pick(rng, 4) == 0 && s.segmentation.characters.size() > 1) {
          auto [first, second] = split_into_2_trials(s.segmentation, pick(rng, s.segmentation.characters.size() - 1));
          // Both parts start as copies so that they share the trial's own fields; then each gets
          // its half of the segmentation, and the second gets its number.
          parts = {s, s};
          parts[0].segmentation = std::move(first);
          parts[1].segmentation = std::move(second);
          parts[1].sub_trial_num = 2;
        }
        for (auto& p : parts) {
          p.rc = pick(rng, 3) ? "OK" : "BadHandwriting";
          p.response = pick(rng, 2) ? t->stim_chars() : "";
          save(p, folder);
          // The edited segmentation is what gets saved, but the expected value is its as_saved
          // form, because that is what reading is held to. Without this step the comparison below
          // would be against the raw edit.
          p.segmentation = as_saved(p.segmentation);
          saved.push_back(p);
        }
      }
    }
    std::vector<SubTrial> read;
    for_each_sub_trial(dir.file("coded"), [&](SubTrial&& s) { read.push_back(std::move(s)); });
    // Stops here on a wrong count, since the loop below pairs the lists by index. That pairing
    // also requires sub-trials to be read in the order they were saved.
    ASSERT_EQ(read.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i)
      EXPECT_TRUE(read[i] == saved[i]) << "joined " << joined << "\nread  " << shown(read[i]) << "saved "
                                       << shown(saved[i]) << first_sample_difference(read[i], saved[i]);
    // The analysis view is a view of the value: the same coded sub-trial as
    // the folder's reader of that view gives, and the value again (extends
    // through the value: that reader takes the strokes table alone).
    std::vector<std::string> problems;
    std::size_t k = 0;
    for_each_trial(
        dir.file("coded"), std::nullopt, nullptr,
        [&](CodedTrialPtr loaded) {
          // A failed ASSERT in a lambda leaves only the lambda, so the walk over the folder goes
          // on. Too many trials fail here; too few fail at the check of k after the walk.
          ASSERT_LT(k, read.size());
          const CodedTrialPtr view = build_coded_trial(read[k]);
          EXPECT_EQ(described(*view, false), described(*loaded, false)) << "joined " << joined;
          EXPECT_TRUE(segmentation_of(*view) == read[k].segmentation) << shown(read[k]);
          ++k;
        },
        problems);
    EXPECT_EQ(k, read.size());
    EXPECT_TRUE(problems.empty());

    // Saving one sub-trial again, changed, leaves every other row as it was.
    const auto before = folder_files(dir.file("coded"));
    // Taken from the middle on purpose to have rows of other sub-trials on both sides of the ones
    // being replaced.
    SubTrial again = saved[saved.size() / 2];
    if (again.segmentation.characters.size() > 1) merge_characters(again.segmentation, 0);
    again.response = "";
    {
      auto folder = glyphora::codedsession::CodedFolder::open_for_writing(dir.file("coded"));
      save(again, folder);
    }
    const auto after = folder_files(dir.file("coded"));
    ASSERT_EQ(after.size(), before.size());
    // With equal file counts, finding each earlier name in the later snapshot proves the two sets
    // of names are the same; at() throws if one is gone.
    for (const auto& [name, text] : before) {
      // Tables are compared with the saved sub-trial's rows taken out of both versions. Other
      // files must match whole, unless their name contains the trial's number between "trial_" and
      // "_"; the closing underscore keeps trial 1 from excusing the files of trial 12.
      if (name.ends_with(".csv") && name.rfind("trajectory_", 0) != 0) {
        EXPECT_EQ(without(after.at(name), name, again.trial.trial_id, again.sub_trial_num),
                  without(text, name, again.trial.trial_id, again.sub_trial_num))
            << name;
      } else if (name.find("trial_" + std::to_string(again.trial.trial_id) + "_") == std::string::npos) {
        EXPECT_EQ(after.at(name), text) << name;
      }
    }
    std::vector<SubTrial> reread;
    for_each_sub_trial(dir.file("coded"), [&](SubTrial&& s) { reread.push_back(std::move(s)); });
    // The same count as before shows that saving again replaced the sub-trial instead of adding a
    // second copy.
    ASSERT_EQ(reread.size(), saved.size());
    // The sub-trial saved again is expected last, although it was first saved in the middle.
    EXPECT_TRUE(reread.back() == again) << "read  " << shown(reread.back()) << "saved " << shown(again);
  }
}
