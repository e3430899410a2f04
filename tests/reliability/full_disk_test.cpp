// Saving onto a full file system, into one that became read-only, or with
// writes that fail after some bytes: the save fails with a message that names
// the file and the reason, and what was saved before stays whole. The small
// file system needs root (it mounts a tmpfs) and is skipped otherwise; the
// failing writer runs for every user.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <map>

#include "common/error.hpp"
#include "common/files.hpp"
#include "corpus.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "interchange/raw_folder.hpp"
#include "rawsession/reader.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace dio = glyphora::codedsession;

namespace {

std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (!glyphora::files::is_temporary_leftover(e.path().filename().string()))
      out[e.path().filename().string()] = glyphora::files::read_file(e.path().string());
  return out;
}

class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = 40;
    glyphora::corpus::write_raw_session(dir.file("raw"), options);
    trials = glyphora::rawsession::load_session(dir.file("raw")).trials();
    mnt = dir.file("mnt");
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=96k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount(mnt.c_str());
  }
  void save(std::size_t i) {
    const auto& t = *trials[i];
    auto out = glyphora::codedsession::CodedFolder::open_for_writing(mnt);
    glyphora::coding::save_trial(t, t.stim_chars(), "OK", glyphora::coding::create_default_characters(t.samples, 0.33), 1,
                    out);
  }
  glyphora::testing::TempDir dir;
  std::vector<glyphora::rawsession::RawTrialPtr> trials;
  std::string mnt;
  bool mounted = false;
};

}  // namespace

TEST_F(SmallFileSystem, AFullDiskFailsTheSaveAndKeepsEarlierTrials) {
  std::size_t i = 0;
  std::map<std::string, std::string> before;
  std::string message;
  for (; i < trials.size(); ++i) {
    before = contents(mnt);
    try {
      save(i);
    } catch (const glyphora::Error& e) {
      message = e.what();
      break;
    }
  }
  ASSERT_LT(i, trials.size()) << "the file system never filled up";
  EXPECT_NE(message.find(mnt), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  // Files whole: every earlier file is either unchanged or grew by the failed
  // trial's rows only, and everything still reads.
  const auto after = contents(mnt);
  for (const auto& [name, text] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).substr(0, text.size()), text) << name;
  }
  EXPECT_NO_THROW(glyphora::codedsession::load_coded_trials_nums(mnt));
  EXPECT_NO_THROW(glyphora::codedsession::detail::load_strokes_file(mnt));
}

// An import that does not fit fails naming the folder the user asked for
// (not its hidden work folder) and leaves nothing behind.
TEST_F(SmallFileSystem, AnImportThatDoesNotFitNamesItsFolderAndLeavesNothing) {
  glyphora::interchange::ImportedTrial trial;
  trial.source = "big.svc";
  trial.target = "word";
  for (int i = 0; i < 20000; ++i) trial.samples.push_back({1000.5 + i, 2000.25, 512, i / 200.0});
  const std::string out = mnt + "/out";
  try {
    glyphora::interchange::write_raw_folder(out, {trial, trial, trial});
    ADD_FAILURE() << "the import fitted";
  } catch (const glyphora::Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(out + "/trajectory_trial_"), std::string::npos) << message;
    EXPECT_EQ(message.find(".import-"), std::string::npos) << message;
  }
  EXPECT_TRUE(fs::is_empty(mnt));
}

TEST_F(SmallFileSystem, AReadOnlyFolderFailsTheSaveAndChangesNothing) {
  save(0);
  save(1);
  const auto before = contents(mnt);
  ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=96k"), 0);
  try {
    save(2);
    FAIL() << "saved into a read-only folder";
  } catch (const glyphora::Error& e) {
    EXPECT_NE(std::string(e.what()).find("Read-only file system"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contents(mnt), before);
}

namespace {

// The failing writer: with the file size limit at N bytes, every write that
// would take a file beyond N fails (after writing what fits, as a disk that
// fills up mid-write does).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace

TEST(FailingWriter, AWriteCutShortFailsTheSaveAndLeavesWholeRows) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 12;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  const auto trials = glyphora::rawsession::load_session(dir.file("raw")).trials();
  auto save = [&](std::size_t i, const std::string& dir) {
    const auto& t = *trials[i];
    auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir);
    glyphora::coding::save_trial(t, t.stim_chars(), "OK", glyphora::coding::create_default_characters(t.samples, 0.33), 1,
                    out);
  };
  for (const rlim_t limit : {200, 1500, 4000, 9000}) {
    const std::string out = dir.file("coded-" + std::to_string(limit));
    fs::create_directories(out);
    std::size_t i = 0;
    std::string message;
    {
      const FileSizeLimit cut(limit);
      for (; i < trials.size(); ++i) {
        try {
          save(i, out);
        } catch (const glyphora::Error& e) {
          message = e.what();
          break;
        }
      }
    }
    ASSERT_LT(i, trials.size()) << "no write failed at " << limit << " bytes";
    EXPECT_NE(message.find(out), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    // Every table reads with whole rows; saving the failed trial again (as
    // the coder does once the disk has room) completes the folder.
    EXPECT_EQ(glyphora::codedsession::load_coded_trials_nums(out).size(), glyphora::codedsession::load_experiment(out).trials().size()) << limit;
    save(i, out);
    EXPECT_EQ(glyphora::codedsession::load_experiment(out).trials().size(), i + 1) << limit;
  }
}
