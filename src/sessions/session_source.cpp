/*
 * Streams a session folder's trials to a callback, whether the session is coded or still raw.
 * Opening decides which it is, and each walk branches on that: coded trials come from the coded
 * reader, raw ones get a proposed coding on the way. The raw walks share one routine, which
 * prepares a trial in one callback and delivers it in a second. Progress is reported for raw
 * sessions only.
 */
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
  // No path means no model: the result is null, not an error.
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
    // Only this first reading is rewrapped with the folder's name; errors from the model or the
    // description below pass through unchanged.
    throw InvalidValue(format("Cannot read {}: {}", dir, e.what()));
  }
  s.proposal_ = proposal;
  s.letters_model_ = load_letters_model(proposal.model);
  // A model overrides whatever proposal the caller chose.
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
    // Problems gather during the walk and are looked at only after it, so the callback has already
    // received trials by then.
    codedsession::refuse_inconsistent(dir_, problems);
    return;
  }
  // The analysis view of each raw trial is that of its proposed sub-trial.
  for_each_raw(
      true,
      [&](rawsession::RawTrial& t, Proposed& p) {
        // A raw trial without a trajectory file name is reported under the session folder itself.
        each(p.coded, t.traj_file_name ? files::join(dir_, *t.traj_file_name) : dir_);
      },
      progress);
}

void SessionSource::for_each_sub_trial(const std::function<void(coding::SubTrial&&)>& each,
                                       const std::function<void(double)>& progress) const {
  if (coded_) return coding::for_each_sub_trial(dir_, each);
  // Passing false keeps the sub-trial filled so that it can be moved out; with true it would
  // arrive emptied.
  for_each_raw(false, [&](rawsession::RawTrial&, Proposed& p) { each(std::move(p.sub)); }, progress);
}

void SessionSource::for_each_raw(bool build, const std::function<void(rawsession::RawTrial&, Proposed&)>& each,
                                 const std::function<void(double)>& progress) const {
  // The proposal (and the coded form) is made on the thread that read the
  // trial: it is most of the work, and each trial's is its own.
  rawsession::for_each_trial(
      dir_,
      [&](rawsession::RawTrial& t) {
        auto p = std::make_shared<Proposed>();
        p->sub = coding::proposed_sub_trial(t, coding::propose(t.samples, t.stimulus, proposal_.proposal,
                                                                proposal_.overlap,
                                                                {letters_model_.get(), proposal_.join}));
        // Set before the build below, which works from the sub-trial as it stands here.
        p->sub.rc = t.rc.value_or("");
        if (build) {
          p->coded = coding::build_coded_trial(p->sub);
          // The proposal keeps every sample in its order: the pen columns follow them.
          if (!t.pen.empty() && p->coded->samples().size() == t.samples.size())
            p->coded->pen = std::make_shared<const trajectory::PenColumns>(std::move(t.pen));
          p->sub = {};  // not held while the trial waits its turn
        }
        // The reader carries the result as an untyped pointer; the cast in the next callback must
        // name this same type.
        return std::shared_ptr<void>(std::move(p));
      },
      [&](rawsession::RawTrialPtr t, std::shared_ptr<void> p) { each(*t, *std::static_pointer_cast<Proposed>(p)); },
      progress);
}

}  // namespace glyphora::sessions
