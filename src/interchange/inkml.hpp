#pragma once
// Ink Markup Language (W3C InkML): reading files of other recorders into
// trials, and writing session folders out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/imported.hpp"

namespace glyphora::interchange {

inline constexpr std::string_view inkml_namespace = "http://www.w3.org/2003/InkML";

// The trials of an InkML document. A document whose top-level trace groups
// carry a "trial_id" annotation (as export_inkml writes them) gives one trial
// per group; any other document gives one trial of all its traces, in
// document order. Fails (InvalidValue) naming `path`, the line and the value
// for malformed XML, a trace format without X or Y, a value that is not a
// number, a point with the wrong number of values, or no time channel and
// no sampling rate.
std::vector<ImportedTrial> read_inkml(std::string_view bytes, const std::string& path, const ReadOptions& options);

// The targets copies of a raw session folder, as export_inkml carries them
// in the document's own annotations.
struct InkmlSessionFiles {
  std::optional<std::string> targets_copy, remaining_targets, description;
};

// The same, reading the file at `path` in pieces and handing each trial to
// `each` as soon as it is whole, so that memory holds one trial at a time.
// Fails (Error) for a file that cannot be read, and as read_inkml does.
void read_inkml_file(const std::string& path, const ReadOptions& options,
                     const std::function<void(ImportedTrial&&)>& each, InkmlSessionFiles* session = nullptr);

// The values of one trace in InkML's trace syntax: points separated by
// commas, values by blanks or by the sign or prefix that starts the next;
// "!" explicit, "'" first and '"' second differences (a prefix holds for the
// channel until another is given), "*" the channel's previous value, "?" an
// unknown value (absent in the result), "T"/"F" booleans (1/0). Each point
// has `channels` values, or up to `channels + optional_channels`; the extra
// ones are dropped. Fails (InvalidValue) with `where` and the point's number.
std::vector<std::vector<std::optional<double>>> parse_trace(std::string_view text, std::size_t channels,
                                                            std::size_t optional_channels, const std::string& where);

struct InkmlExportOptions {
  std::optional<long long> trial;  // only this trial
};

// The InkML document of a raw session folder (one trace per run of samples
// on paper or in the air, one trace group per trial) or of a coded folder
// (one trace per stroke, one trace group per sub-trial and, inside it, one
// per character). Fails (Error) when the folder cannot be read or the trial
// is not in it.
std::string export_inkml(const std::string& dir, const InkmlExportOptions& options);
// The same document given to `write` a piece at a time, a trial or so each,
// so that a session larger than memory is written holding one trial.
void export_inkml(const std::string& dir, const InkmlExportOptions& options,
                  const std::function<void(std::string_view)>& write);

}  // namespace glyphora::interchange
