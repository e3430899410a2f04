#include "sessions/session_source.hpp"

#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "encoder/dataio.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::sessions {

SessionSource SessionSource::open(const std::string& dir, ProposalChoice proposal) {
  SessionSource s;
  s.dir_ = dir;
  try {
    s.coded_ = encoder::dataio::open_session(dir).coded();
  } catch (const std::exception& e) {
    throw InvalidValue(format("Cannot read {}: {}", dir, e.what()));
  }
  s.proposal_ = proposal;
  s.description_ = rawsession::read_description(dir);
  return s;
}

void SessionSource::for_each(const std::function<void(const encoder::CodedTrialPtr&)>& each,
                             const std::function<void(double)>& progress) const {
  for_each_with_file([&](const encoder::CodedTrialPtr& t, const std::string&) { each(t); }, progress);
}

void SessionSource::for_each_with_file(
    const std::function<void(const encoder::CodedTrialPtr&, const std::string& file)>& each,
    const std::function<void(double)>& progress) const {
  if (coded_) {
    std::vector<std::string> problems;
    encoder::dataio::for_each_trial(
        dir_, std::nullopt, nullptr,
        [&](encoder::CodedTrialPtr t) { each(t, files::join(dir_, t->traj_file_name.to_string())); }, problems);
    encoder::dataio::refuse_inconsistent(dir_, problems);
    return;
  }
  rawsession::for_each_trial(
      dir_,
      [&](rawsession::RawTrialPtr t) {
        const auto proposed = encoder::propose(t->samples, t->stimulus, proposal_.proposal, proposal_.overlap);
        auto coded = encoder::dataio::build_coded_trial(*t, "", t->rc.value_or(""), proposed, 1);
        // The proposal keeps every sample in its order: the pen columns follow them.
        if (!t->pen.empty() && coded->samples().size() == t->samples.size())
          coded->pen = std::make_shared<const commonio::PenColumns>(std::move(t->pen));
        each(coded, t->traj_file_name ? files::join(dir_, *t->traj_file_name) : dir_);
      },
      progress);
}

void SessionSource::for_each_sub_trial(const std::function<void(encoder::SubTrial&&)>& each,
                                       const std::function<void(double)>& progress) const {
  if (coded_) return encoder::for_each_sub_trial(dir_, each);
  rawsession::for_each_trial(
      dir_,
      [&](rawsession::RawTrialPtr t) {
        encoder::SubTrial s = encoder::proposed_sub_trial(
            *t, encoder::propose(t->samples, t->stimulus, proposal_.proposal, proposal_.overlap));
        s.rc = t->rc.value_or("");
        each(std::move(s));
      },
      progress);
}

}  // namespace glyphora::sessions
