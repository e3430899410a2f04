/*
 * Plays a sound file through Qt Multimedia and, separately, measures an MP3 file's length with
 * mpg123. A caller takes a player from the factory, calls load, then play. Failures seen during
 * those calls are thrown; later ones come through the player's error signal to on_error.
 */
#include "recording/ui/sound.hpp"

#include <mpg123.h>

#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include "common/diagnostics.hpp"
#include "ui/guard.hpp"

namespace glyphora::recording::ui {

namespace {

class QtSoundPlayer : public SoundPlayer {
 public:
  QtSoundPlayer() {
    // The reporter is the window's own (it shows a box): a failure of it
    // has nowhere else to go than the error sink.
    QObject::connect(&player_, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error),
                     glyphora::ui::guard<QMediaPlayer::Error>(
                         [](const std::exception& e) { diag::err() << "Sound: " << e.what() << '\n'; },
                         [this](QMediaPlayer::Error) {
                           if (on_error) on_error(player_.errorString());
                         }));
  }

  void load(const QString& path) override {
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) throw SoundArgumentError("Not an absolute path: " + path.toStdString());
    const QFileInfo info(path);
    // The player opens files asynchronously; a missing file is reported now,
    // before a trial starts on it.
    if (!info.isFile() || !info.isReadable()) throw SoundPlayerError("Cannot open the file " + path.toStdString());
    player_.setMedia(QUrl::fromLocalFile(info.absoluteFilePath()));
    if (player_.error() != QMediaPlayer::NoError) throw SoundPlayerError(player_.errorString().toStdString());
  }

  void play() override {
    // Without the stop, play on a sound still running would change nothing; stopping also rewinds
    // it to the start.
    player_.stop();
    player_.play();
    if (player_.error() != QMediaPlayer::NoError) throw SoundPlayerError(player_.errorString().toStdString());
  }

 private:
  QMediaPlayer player_;
};

std::function<std::unique_ptr<SoundPlayer>()>& maker() {
  static std::function<std::unique_ptr<SoundPlayer>()> m;
  return m;
}

// Frees the handle on each return path of mp3_length_seconds. A copy would free the same handle
// twice, so keep it in one place.
struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  ~Mpg123Handle() {
    if (h) {
      mpg123_close(h);
      mpg123_delete(h);
    }
  }
};

}  // namespace

std::unique_ptr<SoundPlayer> make_sound_player() {
  if (maker()) return maker()();
  return std::make_unique<QtSoundPlayer>();
}

// An empty function brings the Qt player back; players already made stay as they are.
void set_sound_player_maker(std::function<std::unique_ptr<SoundPlayer>()> m) { maker() = std::move(m); }

std::optional<double> mp3_length_seconds(const std::string& path) {
  static const bool initialised = mpg123_init() == MPG123_OK;
  if (!initialised) return std::nullopt;
  Mpg123Handle handle;
  int err = MPG123_OK;
  handle.h = mpg123_new(nullptr, &err);
  if (!handle.h) return std::nullopt;
  mpg123_param(handle.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  if (mpg123_open(handle.h, path.c_str()) != MPG123_OK) return std::nullopt;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) return std::nullopt;
  // Without the scan, mpg123_length may give only an estimate from what has been read so far.
  if (mpg123_scan(handle.h) != MPG123_OK) return std::nullopt;
  const off_t samples = mpg123_length(handle.h);
  if (samples < 0) return std::nullopt;
  // Samples are counted per channel, so the channel count does not enter: 441000 samples at 44100
  // Hz give 10 s, mono or stereo.
  return static_cast<double>(samples) / static_cast<double>(rate);
}

}  // namespace glyphora::recording::ui
