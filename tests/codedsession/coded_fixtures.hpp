#pragma once
// Raw trials and coded folders for the storage tests.

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::testing {

// Points for coded strokes built by hand outside a trial, kept for the life
// of the test program (a coded stroke only views its points).
inline std::span<const glyphora::coding::Sample> kept_points(std::vector<glyphora::coding::Sample> pts) {
  static std::deque<std::vector<glyphora::coding::Sample>> kept;
  return kept.emplace_back(std::move(pts));
}

inline glyphora::codedsession::StrokePtr coded_stroke(int char_num, int num, bool on_paper, std::vector<glyphora::coding::Sample> pts) {
  auto s = std::make_shared<glyphora::codedsession::Stroke>(char_num, num, on_paper);
  s->trajectory = kept_points(std::move(pts));
  return s;
}

// Gives the trial's strokes their points, in order, held by the trial.
inline void give_points(glyphora::codedsession::CodedTrial& trial, const std::vector<std::vector<glyphora::coding::Sample>>& per_stroke) {
  std::vector<glyphora::coding::Sample> all;
  std::vector<std::size_t> counts;
  for (const auto& pts : per_stroke) {
    all.insert(all.end(), pts.begin(), pts.end());
    counts.push_back(pts.size());
  }
  trial.set_points(std::move(all), counts);
}

inline rawsession::RawTrial raw_trial(long long id, std::string target_id, std::string stimulus,
                                    std::vector<trajectory::TrajectoryPoint> pts) {
  rawsession::RawTrialFields f;
  f.time_in_session = "1.500";
  f.sound_file_length = Value(0LL);
  f.time_in_day = "14:05:09";
  f.date = "2024-03-07";
  return rawsession::RawTrial(id, std::move(target_id), std::move(stimulus), std::move(pts), std::move(f));
}

// Two characters: ink at x 0..10 and at x 100..104, with space around.
inline rawsession::RawTrial two_char_trial(long long id = 7, std::string target_id = "3") {
  return raw_trial(id, std::move(target_id), "ab",
                   {{0, 0, 0, 0.0},
                    {0, 0, 50, 0.1},
                    {10, 20, 50, 0.2},
                    {10, 20, 0, 0.3},
                    {100, 0, 60, 0.4},
                    {104, 10, 60, 0.5},
                    {104, 10, 0, 0.6}});
}

inline void save_default(const rawsession::RawTrial& trial, const std::string& dir, int sub = 1,
                         const std::string& rc = "OK", const std::string& response = "ab") {
  const auto chars = glyphora::coding::create_default_characters(trial.samples, 0.33);
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir);
  glyphora::coding::save_trial(trial, response, rc, chars, sub, out);
}

}  // namespace glyphora::testing
