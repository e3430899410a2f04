#pragma once
// One way to open a session folder: whether it is raw or coded is decided
// once, and its sub-trials come out one at a time the same way for every
// command and the Python module. A coded folder's are as coded; a raw
// folder's are each trial through the chosen proposal, as sub-trial 1.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codedsession/coded_trial.hpp"
#include "coding/letters.hpp"
#include "coding/letters_model.hpp"
#include "coding/segmentation.hpp"
#include "coding/sub_trial.hpp"
#include "rawsession/description.hpp"

namespace glyphora::sessions {

// How a raw folder's trials become sub-trials: the proposal and the default
// proposal's overlap (which the letters proposal falls back on).
struct ProposalChoice {
  coding::Proposal proposal = coding::Proposal::standard;
  double overlap = coding::default_max_within_char_overlap;
  // A letters model's file (it implies the letters proposal); read when
  // the session is opened.
  std::string model;
  coding::JoinConvention join = coding::JoinConvention::by_letter;
};

// The model in `path` (none for an empty path), checked for this build's
// features; fails (InvalidValue) naming the file.
std::shared_ptr<const coding::LettersModel> load_letters_model(const std::string& path);

class SessionSource {
 public:
  // Fails (InvalidValue) naming the folder when it is neither a raw nor a
  // coded session folder.
  static SessionSource open(const std::string& dir, ProposalChoice proposal = {});

  const std::string& dir() const { return dir_; }
  bool coded() const { return coded_; }
  const ProposalChoice& proposal() const { return proposal_; }
  // The letters model read from proposal().model, if one was named.
  const std::shared_ptr<const coding::LettersModel>& letters_model() const { return letters_model_; }
  // The folder's session.json, when it has one.
  const std::optional<rawsession::SessionDescription>& description() const { return description_; }

  // The sub-trials in index order, one at a time, as the analysis interface
  // views them. A coded folder with a sub-trial that cannot be read is
  // refused; a raw trial gets its result code and no response, and its pen
  // columns where it recorded them. Raw trials without samples come too.
  // `progress` hears the fraction of a raw folder read.
  void for_each(const std::function<void(const codedsession::CodedTrialPtr&)>& each,
                const std::function<void(double)>& progress = nullptr) const;
  // The same, with the file each was read from (a raw trial without one:
  // the folder), for messages that name it.
  void for_each_with_file(const std::function<void(const codedsession::CodedTrialPtr&, const std::string& file)>& each,
                          const std::function<void(double)>& progress = nullptr) const;
  // The same sub-trials as values.
  void for_each_sub_trial(const std::function<void(coding::SubTrial&&)>& each,
                          const std::function<void(double)>& progress = nullptr) const;

 private:
  // A raw folder's trials, each with its proposed sub-trial, and with its
  // coded form when `build`.
  struct Proposed {
    coding::SubTrial sub;
    codedsession::CodedTrialPtr coded;
  };
  void for_each_raw(bool build, const std::function<void(rawsession::RawTrial&, Proposed&)>& each,
                    const std::function<void(double)>& progress) const;

  std::string dir_;
  bool coded_ = false;
  ProposalChoice proposal_;
  std::shared_ptr<const coding::LettersModel> letters_model_;
  std::optional<rawsession::SessionDescription> description_;
};

}  // namespace glyphora::sessions
