/*
 * Keeps a coded folder's coding.json and turns an edited segmentation into the coded value written
 * to the folder. The three readers of coding.json share coding_field, which reports how far
 * reading got, and each decides which outcomes mean a default and which are refused;
 * set_folder_proposal writes what they read. A trial goes from save_accepted_trial or
 * save_trial_without_ink through save_trial to coded_trial_of, where the order matters: strokes
 * first, then their points, the characters built from them, the extends links, and the response's
 * letters last.
 */
#include "coding/saving.hpp"

#include <nlohmann/json.hpp>

#include "codedsession/format.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/writer.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"

namespace glyphora::coding {

using codedsession::CharacterPtr;
using codedsession::CodedFolder;
using codedsession::CodedTrial;
using codedsession::CodedTrialPtr;
using codedsession::create_traj_file_name;
using codedsession::save_coded_trial;
using codedsession::Stroke;
using codedsession::StrokePtr;

namespace {

// An index cell's text; an empty one is missing.
Value text_value(const std::string& s) { return s.empty() ? Value() : Value(s); }

}  // namespace

namespace {

// One field of the folder's coding.json, read for the functions below, which
// each refuse what they cannot use with their own message.
struct CodingField {
  std::string path;
  // Each flag presupposes the one before it: parsed is set only for an existing file, object only
  // for a parsed one. The readers tell a missing file, broken JSON and an absent key apart by
  // them.
  bool exists = false, parsed = false, object = false;
  std::optional<nlohmann::json> value;  // the field, where the object has it
};

// Broken JSON does not throw from here: it leaves exists true and parsed false, so the caller can
// refuse it in its own words. Only JSON exceptions are caught; another failure while reading the
// file passes through.
CodingField coding_field(const std::string& coded_dir, const char* key) {
  CodingField f;
  f.path = files::join(coded_dir, codedsession::coding_file_name);
  f.exists = files::is_regular_file(f.path);
  if (!f.exists) return f;
  try {
    const auto doc = nlohmann::json::parse(files::read_file(f.path));
    f.parsed = true;
    f.object = doc.is_object();
    // For {"proposal": "letters"} and the key "join", object is true and value stays empty, which
    // folder_join takes as its default.
    if (f.object && doc.contains(key)) f.value = doc[key];
  } catch (const nlohmann::json::exception&) {
  }
  return f;
}

}  // namespace

Proposal folder_proposal(const std::string& coded_dir) {
  const CodingField f = coding_field(coded_dir, "proposal");
  if (!f.exists) return Proposal::standard;
  // Once the file exists it must name a known proposal. An absent key, a value that is no string
  // and an unknown name all fall through to the throw.
  if (f.value && f.value->is_string())
    if (const auto proposal = proposal_named(f.value->get<std::string>())) return *proposal;
  throw InvalidValue("Cannot read " + f.path + R"(: it must hold {"proposal": "default"} or {"proposal": "letters"})");
}

std::string folder_letters_model(const std::string& coded_dir) {
  const CodingField f = coding_field(coded_dir, "model");
  // A file that parses but has no "model" means no model; a file that does not parse is refused
  // below.
  if (!f.exists || (f.parsed && !f.value)) return {};
  // Only the folder's own model file: the name is not a path elsewhere.
  if (f.value && f.value->is_string() && f.value->get<std::string>() == codedsession::letters_model_file_name)
    return files::join(coded_dir, codedsession::letters_model_file_name);
  throw InvalidValue(format(R"(Cannot read {}: its "model" must be "{}", the model file beside it)", f.path,
                            codedsession::letters_model_file_name));
}

JoinConvention folder_join(const std::string& coded_dir) {
  const CodingField f = coding_field(coded_dir, "join");
  // An absent "join" is the ordinary case, since the writer leaves out by_letter. The document
  // must be an object for that default to apply.
  if (!f.exists || (f.object && !f.value)) return JoinConvention::by_letter;
  if (f.value && f.value->is_string())
    if (const auto join = join_convention_named(f.value->get<std::string>())) return *join;
  throw InvalidValue("Cannot read " + f.path + R"(: its "join" must be "letter", "foot" or "top")");
}

void set_folder_proposal(const std::string& coded_dir, Proposal proposal, const std::string& model,
                         JoinConvention join) {
  const std::string path = files::join(coded_dir, codedsession::coding_file_name);
  const std::string model_path = files::join(coded_dir, codedsession::letters_model_file_name);
  // The standard proposal is recorded by the absence of coding.json, which folder_proposal reads
  // back as standard. The model copy goes too, so none stays behind without a file that names it.
  if (proposal == Proposal::standard && model.empty()) {  // the join convention is the letters proposal's
    if (files::is_regular_file(path)) files::remove_file(path);
    if (files::is_regular_file(model_path)) files::remove_file(model_path);
    return;
  }
  // Reached for the letters proposal or whenever a model is given, so the name written is the
  // letters one in both cases.
  std::string text = R"({"proposal": ")" + std::string(name(Proposal::letters)) + "\"";
  // The model is copied before coding.json is replaced, so the file does not name a model that has
  // yet to be written. When the caller passes the folder's own copy, same_file skips the copying.
  if (!model.empty()) {
    // A copy of the model kept with the folder, so that resuming proposes as before.
    if (!files::same_file(model, model_path)) files::replace_file(model_path, files::read_file(model));
    text += R"(, "model": ")" + std::string(codedsession::letters_model_file_name) + "\"";
  } else if (files::is_regular_file(model_path)) {
    files::remove_file(model_path);
  }
  // Only a convention other than by_letter is written, for example {"proposal": "letters", "join":
  // "foot"}; folder_join supplies the default when the key is absent.
  if (join != JoinConvention::by_letter) text += R"(, "join": ")" + std::string(name(join)) + "\"";
  files::replace_file(path, text + "}\n");
}

namespace {

// The coded sub-trial of an index row's fields and a segmentation.
CodedTrialPtr coded_trial_of(const TrialInfo& info, const Value& sound_file_length, const std::string& response,
                             const std::string& trial_rc, const Segmentation& characters, int sub_trial_num) {
  // Strokes are numbered 1, 2, ... in order. In-air movement before, between
  // and after characters belongs to no character (number 0); in-air strokes
  // inside a character keep its number.
  std::vector<StrokePtr> strokes;
  // Runs parallel to strokes: entry i is the number of samples of stroke i, and set_points uses it
  // to deal the samples out.
  std::vector<std::size_t> counts;
  const Segmentation& trial = characters;
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    const CharacterRange& range = trial.characters[c];
    for (std::size_t i = range.begin; i < range.end; ++i) {
      const StrokeRange& u = trial.strokes[i];
      // Only a character's first or last stroke can be outer movement. For character 2 with the
      // strokes air, ink, air, ink, the numbers become 0, 2, 2, 2: the inner air stays with the
      // character.
      const bool outer_space = !u.on_paper && (i == range.begin || i + 1 == range.end);
      auto s = std::make_shared<Stroke>(outer_space ? 0 : Segmentation::number(c), static_cast<int>(strokes.size()) + 1,
                                        u.on_paper);
      counts.push_back(u.size());
      strokes.push_back(std::move(s));
    }
  }
  const Value target_id(info.target_id);
  // The directory is empty because only the file name is kept, as UTF-8 text, in the coded value.
  const std::string traj_path = codedsession::create_traj_file_name("", sub_trial_num, info.target_id, info.trial_id);
  // The trial starts with no characters: they are made from its strokes further down, once these
  // have their points.
  auto coded = std::make_shared<CodedTrial>(
      std::nullopt, info.trial_id, sub_trial_num, target_id, Value(info.target), text_value(info.time_in_session),
      Value(trial_rc), response, sound_file_length, Value(files::utf8_of(files::fs_path(traj_path).filename())),
      text_value(info.time_in_day), text_value(info.date), std::vector<CharacterPtr>{}, std::move(strokes));
  // The strokes cover the samples in order.
  coded->set_points(trial.samples, counts);
  // The characters made here do not know their extends yet; the loop below copies it by number,
  // with character n taken from index n - 1.
  std::vector<CharacterPtr> chars = codedsession::detail::create_characters(coded->strokes, info.trial_id, target_id);
  // A coded character has the number of the editing character it came from.
  for (const auto& coded : chars)
    if (coded->char_num >= 1 && static_cast<std::size_t>(coded->char_num) <= trial.characters.size())
      coded->extends = trial.characters[static_cast<std::size_t>(coded->char_num) - 1].extends;
  // The response's letters, as a loaded folder gives them (silently here:
  // the coder has just been told about a count that does not match).
  const bool rc_ok = trial_rc == "OK";
  // Characters that extend another one share its letter, so only the others are counted against
  // the response. This needs the extends copied above.
  const auto extend_none = static_cast<std::size_t>(
      std::count_if(chars.begin(), chars.end(), [](const CharacterPtr& c) { return !c->extends; }));
  // With "OK", letters are handed out only if the counts agree: a response of 3 letters for 4
  // characters that extend nothing leaves them without. With any other code the call is made
  // whatever the counts.
  if (!rc_ok || text::count_letters(response) == extend_none)
    codedsession::detail::update_response_characters(chars, response, info.trial_id, target_id, false);
  coded->characters = std::move(chars);
  return coded;
}

}  // namespace

CodedTrialPtr build_coded_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                                const Segmentation& characters, int sub_trial_num) {
  return coded_trial_of(trial_info_of(raw_trial), raw_trial.sound_file_length, response, trial_rc, characters,
                        sub_trial_num);
}

// A sub-trial value holds the sound file's length as text, so an empty one is turned into a
// missing value here; the overload above passes the raw trial's value as it is.
CodedTrialPtr build_coded_trial(const SubTrial& sub) {
  const std::string& length = sub.trial.sound_file_length;
  return coded_trial_of(sub.trial, length.empty() ? Value() : Value(length), sub.response, sub.rc, sub.segmentation,
                        sub.sub_trial_num);
}

void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const Segmentation& characters, int sub_trial_num, CodedFolder& out) {
  // One character that extends another is enough to mark the sub-trial as having corrections.
  const bool has_corrections = std::any_of(characters.characters.begin(), characters.characters.end(),
                                           [](const CharacterRange& c) { return c.extends.has_value(); });
  save_coded_trial(build_coded_trial(raw_trial, response, trial_rc, characters, sub_trial_num), raw_trial,
                   has_corrections, out);
}

// Goes by the on_paper flag alone, without looking at the number of samples; a segmentation
// without strokes has no ink.
bool has_ink(const Segmentation& characters) {
  return std::any_of(characters.strokes.begin(), characters.strokes.end(),
                     [](const StrokeRange& s) { return s.on_paper; });
}

void save_trial_without_ink(const RawTrial& raw_trial, const Segmentation& characters, int sub_trial_num,
                            CodedFolder& out) {
  // The code "empty" is not "OK", so the letter count is not compared with the empty response.
  save_trial(raw_trial, "", "empty", characters, sub_trial_num, out);
}

void save_accepted_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                         const Segmentation& characters, int sub_trial_num, CodedFolder& out) {
  // Only the first sub-trial clears the trial. Doing so for number 2 would remove the number 1
  // just saved, so sub-trials have to be saved starting from 1.
  if (sub_trial_num == 1) out.delete_trial(raw_trial.trial_id);
  save_trial(raw_trial, response, trial_rc, characters, sub_trial_num, out);
}

}  // namespace glyphora::coding
