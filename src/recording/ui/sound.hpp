#pragma once
// Playing a target's sound once, and the exact length of an MP3 file.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace glyphora::recording::ui {

// The sound's path cannot be formed, or is not something the player takes.
class SoundArgumentError : public Error {
 public:
  using Error::Error;
};

// The player could not open or play the sound.
class SoundPlayerError : public Error {
 public:
  using Error::Error;
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Loads a sound file by absolute path.
  virtual void load(const QString& path) = 0;
  // Plays the loaded sound once and returns at once.
  virtual void play() = 0;
  // Errors the player reports later, while decoding or playing.
  std::function<void(const QString& error_text)> on_error;
};

// A new player: Qt Multimedia's, unless tests installed another maker.
std::unique_ptr<SoundPlayer> make_sound_player();
void set_sound_player_maker(std::function<std::unique_ptr<SoundPlayer>()> maker);

// The length of an MP3 file in seconds, from a scan of every frame (exact
// also for variable-rate files without a header); absent when the file
// cannot be read or decoded.
std::optional<double> mp3_length_seconds(const std::string& path);

}  // namespace glyphora::recording::ui
