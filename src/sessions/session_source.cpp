#include "sessions/session_source.hpp"

#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::sessions {

std::shared_ptr<const coding::LettersModel> load_letters_model(const std::string& path) {
  if (path.empty()) return nullptr;
  auto model = std::make_shared<coding::LettersModel>(coding::read_letters_model(path));
  coding::check_letters_model(*model, path);
  return model;
}

SessionSource SessionSource::open(const std::string& dir, ProposalChoice proposal) {
  SessionSource s;
  s.dir_ = dir;
  try {
    s.coded_ = codedsession::open_session(dir).coded();
  } catch (const std::exception& e) {
    throw InvalidValue(format("Cannot read {}: {}", dir, e.what()));
  }
  s.proposal_ = proposal;
  s.letters_model_ = load_letters_model(proposal.model);
  if (s.letters_model_) s.proposal_.proposal = coding::Proposal::letters;
  s.description_ = rawsession::read_description(dir);
  return s;
}

void SessionSource::for_each(const std::function<void(const codedsession::CodedTrialPtr&)>& each,
                             const std::function<void(double)>& progress) const {
  for_each_with_file([&](const codedsession::CodedTrialPtr& t, const std::string&) { each(t); }, progress);
}

void SessionSource::for_each_with_file(
    const std::function<void(const codedsession::CodedTrialPtr&, const std::string& file)>& each,
    const std::function<void(double)>& progress) const {
  if (coded_) {
    std::vector<std::string> problems;
    codedsession::for_each_trial(
        dir_, std::nullopt, nullptr,
        [&](codedsession::CodedTrialPtr t) { each(t, files::join(dir_, t->traj_file_name.to_string())); }, problems);
    codedsession::refuse_inconsistent(dir_, problems);
    return;
  }
  // The analysis view of each raw trial is that of its proposed sub-trial.
  for_each_raw(
      [&](rawsession::RawTrial& t, coding::SubTrial&& s) {
        auto coded = coding::build_coded_trial(s);
        // The proposal keeps every sample in its order: the pen columns follow them.
        if (!t.pen.empty() && coded->samples().size() == t.samples.size())
          coded->pen = std::make_shared<const trajectory::PenColumns>(std::move(t.pen));
        each(coded, t.traj_file_name ? files::join(dir_, *t.traj_file_name) : dir_);
      },
      progress);
}

void SessionSource::for_each_sub_trial(const std::function<void(coding::SubTrial&&)>& each,
                                       const std::function<void(double)>& progress) const {
  if (coded_) return coding::for_each_sub_trial(dir_, each);
  for_each_raw([&](rawsession::RawTrial&, coding::SubTrial&& s) { each(std::move(s)); }, progress);
}

void SessionSource::for_each_raw(const std::function<void(rawsession::RawTrial&, coding::SubTrial&&)>& each,
                                 const std::function<void(double)>& progress) const {
  rawsession::for_each_trial(
      dir_,
      [&](rawsession::RawTrialPtr t) {
        coding::SubTrial s =
            coding::proposed_sub_trial(*t, coding::propose(t->samples, t->stimulus, proposal_.proposal,
                                                           proposal_.overlap, {letters_model_.get(), proposal_.join}));
        s.rc = t->rc.value_or("");
        each(*t, std::move(s));
      },
      progress);
}

}  // namespace glyphora::sessions
