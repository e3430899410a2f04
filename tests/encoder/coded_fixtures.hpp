/*
 * Builds raw trials in memory with fixed session details and saves them as coded trials, so a
 * storage test needs to state just what it varies. Trials made here can be passed to save_default,
 * which derives the characters from the samples before writing.
 */
#pragma once
// Raw trials and coded folders for the storage tests.

#include <string>
#include <vector>

#include "encoder/dataio.hpp"
#include "encoder/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::testing {

inline rawsession::RawTrial raw_trial(long long id, std::string target_id, std::string stimulus,
                                    std::vector<commonio::TrajectoryPoint> pts) {
  rawsession::RawTrialFields f;
  f.time_in_session = "1.500";
  f.sound_file_length = Value(0LL);
  f.time_in_day = "14:05:09";
  f.date = "2024-03-07";
  return rawsession::RawTrial(id, std::move(target_id), std::move(stimulus), std::move(pts), std::move(f));
}

// Two characters: ink at x 0..10 and at x 100..104, with space around.
inline rawsession::RawTrial two_char_trial(long long id = 7, std::string target_id = "3") {
  // Each point is x, y, pressure and time; pressure falls to 0 between the two pieces of ink.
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
  // The characters are derived anew from the samples on each call, so no edited division carries
  // over between saves.
  const auto chars = encoder::create_default_characters(trial.samples, 0.33);
  encoder::dataio::save_trial(trial, response, rc, chars, sub, dir);
}

}  // namespace glyphora::testing
