// The recording session without a window: moves between targets, the life of
// a trial with an exact clock, statistics, restoring a continued session and
// problems reported while the session goes on.

#include "recorder/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/platform.hpp"
#include "common/text.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::recorder;
using glyphora::testing::TempDir;
using glyphora::testing::written;

namespace {

// A clock the test moves by hand (microseconds).
struct ManualClock {
  // The time lives behind a shared pointer, so a session that was handed its clock earlier still
  // sees every later advance. The start value stands for 1,800,000,000 whole seconds.
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'800'000'000'000'000);
  rec::Clock clock() const {
    // The lambda holds its own copy of the pointer, so it stays valid even if this struct goes
    // away before the session does.
    return [now = now] { return *now; };
  }
  void advance_ms(std::int64_t ms) const { *now += ms * 1000; }
};

// Gives every target a code: "OK" for the ids listed in ok, "Motor", an error, for the rest. A
// test that needs a target never coded has to clear rc_code itself afterwards.
std::vector<rec::Target> targets_coded(const std::vector<std::string>& ids, const std::vector<std::string>& ok) {
  std::vector<rec::Target> targets;
  for (const auto& id : ids) {
    targets.emplace_back(id, "w" + id);
    targets.back().rc_code = std::find(ok.begin(), ok.end(), id) != ok.end() ? "OK" : "Motor";
  }
  return targets;
}

}  // namespace

// Each case starts on C, in the middle of the list, so that a search in either direction can wrap
// round an end. With D and E coded OK, going forward from C skips both and wraps to A; with B and
// A coded OK, going backwards wraps to E.
TEST(RecorderSession, CircularOrderOverTargetsNotYetOk) {
  const struct {
    std::vector<std::string> ok;  // ids coded OK
    bool backwards;
    std::string expected;  // id shown
  } cases[] = {
      {{}, false, "D"},
      {{}, true, "B"},
      {{"D", "E"}, false, "A"},
      {{"B", "A"}, true, "E"},
      {{"A", "B", "D", "E"}, false, "C"},  // the current one comes last
  };
  for (const auto& c : cases) {
    rec::Session s;
    s.set_targets(targets_coded({"A", "B", "C", "D", "E"}, c.ok), "t.csv", false);
    // "C" is found by its identifier, so the position -1 plays no part.
    s.go_to("C", -1, "", 180);
    const rec::Move move = s.next_not_ok(c.backwards);
    EXPECT_EQ(move.shows, rec::Move::Shows::target);
    EXPECT_EQ(s.current_target()->id, c.expected);
  }
  // With no candidate left, not even the current target, the search reports all_ok and the
  // position stays at index 2.
  rec::Session s;
  s.set_targets(targets_coded({"A", "B", "C"}, {"A", "B", "C"}), "t.csv", false);
  s.go_to("C", -1, "", 180);
  EXPECT_EQ(s.next_not_ok().shows, rec::Move::Shows::all_ok);
  EXPECT_EQ(s.current_index(), 2);
}

// One target is OK, one has an error and one was never coded. If errors remain, 3 - 1 = 2 are
// still to do; if a coded error counts as done, 3 - 1 - 1 = 1.
TEST(RecorderSession, StatisticsCountErrorsAsRemainingOnlyWhenErrorsRemain) {
  rec::Session s;
  auto targets = targets_coded({"1", "2", "3"}, {"1"});
  // An empty code means never coded: this target counts in the total and the remaining, but in
  // neither completed figure.
  targets[2].rc_code.clear();
  s.set_targets(targets, "t.csv", false);
  for (const auto& [remain, remaining] : {std::pair{true, 2LL}, {false, 1LL}}) {
    // The choice is switched on the same session, so the statistics have to follow it without the
    // targets being set again.
    s.set_errors_remain(remain);
    const rec::SessionStats stats = s.stats();
    EXPECT_EQ(stats.total_targets, 3);
    EXPECT_EQ(stats.completed_ok, 1);
    EXPECT_EQ(stats.completed_error, 1);
    EXPECT_EQ(stats.remaining, remaining) << remain;
  }
}

// Two time origins are at work: the index gives the trial's start counted from begin(), and each
// sample's time counts from start_trial(). The clock moves only by hand, so the files can be
// compared whole, character by character.
TEST(RecorderSession, ATrialIsTimedAndIndexedByTheSessionsClock) {
  TempDir dir;
  ManualClock clock;
  rec::Session s(clock.clock());
  s.set_targets({{"1", "cat"}, {"2", "dog"}}, "t.csv", false);
  s.set_results_folder(dir.str());
  EXPECT_FALSE(s.pen_starts_trial());  // not begun
  s.begin();
  EXPECT_EQ(s.first_target().shows, rec::Move::Shows::target);
  // Three things are now in place: a results folder, a begun session and a target on show.
  // Starting the trial turns this false again, so further pen contact cannot start a second one.
  ASSERT_TRUE(s.pen_starts_trial());
  // These 2500 ms pass between begin() and the trial's start and become the 2.500 in the index
  // row.
  clock.advance_ms(2500);
  s.start_trial();
  EXPECT_FALSE(s.pen_starts_trial());
  clock.advance_ms(12);
  s.record_sample(10, 20, 100);
  clock.advance_ms(8);
  s.record_sample(11, 21, 0);
  // Leaving the target closes the trial: the code goes into the index row, the remaining targets
  // are written again and the session moves on to target 2.
  const rec::Move move = s.next("OK", 180);  // 180: the file stays as recorded
  EXPECT_TRUE(move.saved);
  EXPECT_EQ(s.current_target()->id, "2");
  EXPECT_EQ(s.next_trial_id(), 2);
  // The samples come 12 ms and 12 + 8 = 20 ms after the trial's start. Sample times drop trailing
  // zeros (0.02), while time_in_session in the index keeps three decimals.
  EXPECT_EQ(dir.read("trajectory_trial_1_target_1.csv"), written("x,y,pressure,time\n10,20,100,0.012\n11,21,0,0.02\n"));
  // The clock has moved 20 ms since the trial began, from 2.500 to 2.520 seconds past its start
  // value, so both moments lie in the same second.
  const auto when = glyphora::platform::local_date_time(*clock.now);
  EXPECT_EQ(dir.read("trials.csv"),
            written("trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
                    "1,1,cat,OK,2.500," +
                    when.date + "," + when.time_of_day + ",trajectory_trial_1_target_1.csv,\n"));
  // Target 1 is coded OK and leaves this file; the sound column is written although these targets
  // have no sounds.
  EXPECT_EQ(dir.read("remaining_targets.csv"), written("target_id,target,sound_file_name\n2,dog,\n"));
  EXPECT_EQ(s.stats().completed_ok, 1);
}

// Target 1 is OK and target 2 has an error. The same walk is made under both completion choices,
// and the two differ only in the last step, past the final target.
TEST(RecorderSession, MovesPastTheEndFollowTheCompletionChoice) {
  for (const bool errors_remain : {true, false}) {
    rec::Session s;
    s.set_targets(targets_coded({"1", "2"}, {"1"}), "t.csv", false);
    s.set_errors_remain(errors_remain);
    s.begin();
    // A known starting place: from here one next reaches the last target and two previous run into
    // the front of the list.
    s.go_to("1", 0, "", 180);
    s.next("", 180);
    EXPECT_EQ(s.previous("", 180).shows, rec::Move::Shows::target);
    EXPECT_EQ(s.previous("", 180).shows, rec::Move::Shows::nothing);  // at the first target
    // The refused previous left the session on target 1, so this step reaches target 2 and the
    // following one goes past the end.
    s.next("", 180);
    const rec::Move past = s.next("", 180);
    // When errors remain, target 2 is still to be done, so the session turns to skipping OK
    // targets and lands on 2 again. Otherwise both targets are done, and it reports the end and
    // keeps index 1.
    if (errors_remain) {
      EXPECT_EQ(past.shows, rec::Move::Shows::target);
      EXPECT_EQ(s.current_target()->id, "2");  // the only one not yet OK
      EXPECT_TRUE(s.skip_ok_targets());
    } else {
      EXPECT_EQ(past.shows, rec::Move::Shows::end_of_targets);
      EXPECT_EQ(s.current_index(), 1);
    }
  }
}

// An identifier that matches exactly wins over the position: "3" given with position 0 goes to
// index 2. "A" matches none, so position 1 is used and leads to A-2. When neither fits, as with
// "9" and 7 among three targets, nothing moves.
TEST(RecorderSession, GotoByIdentifierElseByEntryPosition) {
  rec::Session s;
  s.set_targets({{"1", "cat"}, {"A-2", "dog"}, {"3", "sun"}}, "t.csv", false);
  EXPECT_EQ(s.go_to("3", 0, "", 180).shows, rec::Move::Shows::target);
  EXPECT_EQ(s.current_index(), 2);
  EXPECT_EQ(s.go_to("A", 1, "", 180).shows, rec::Move::Shows::target);
  EXPECT_EQ(s.current_target()->id, "A-2");
  EXPECT_EQ(s.go_to("9", 7, "", 180).shows, rec::Move::Shows::nothing);
  EXPECT_EQ(s.current_index(), 1);
}

// The identifier becomes part of the trajectory file's name, so it is checked when the targets are
// set, before any trial can depend on it.
TEST(RecorderSession, TargetsWhoseIdentifierCannotBePartOfAFileNameAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"../x", "it holds a folder separator"},
      {"a:b", "it holds the character :, which some systems do not allow in file names"},
      {"tab\there", "it holds a control character"},
      {std::string(200, 'w'), "it is 200 bytes long; file names made from it allow at most 180"},
  };
  for (const auto& [id, why] : cases) {
    rec::Session s;
    s.set_targets({{"1", "cat"}}, "t.csv", false);
    try {
      s.set_targets({{"1", "cat"}, {id, "dog"}}, "/data/t.csv", false);
      FAIL() << id;
    } catch (const glyphora::InvalidValue& e) {
      // The row number is one more than the target number because the heading takes row 1: the
      // second target stands in row 3.
      EXPECT_EQ(std::string(e.what()), "/data/t.csv, target 2 (row 3): the target_id \"" +
                                           glyphora::text::shown(id) + "\" cannot be part of a file name (" + why +
                                           ")");
    }
    // The refused list replaces nothing: the single target set before it is still there.
    EXPECT_EQ(s.targets().size(), 1u);
  }
}

// The index holds a trial of target 9, which is not among the targets, and times with two and with
// three decimals. All of it has to survive a restore and a save unchanged, or continuing a session
// would alter earlier data.
TEST(RecorderSession, RestoringAContinuedSessionKeepsEveryRowAsWritten) {
  TempDir dir;
  const std::string index =
      "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
      "1,1,cat,Motor,3.50,2026-12-01,10:00:01,trajectory_trial_1_target_1.csv,\n"
      "2,1,cat,OK,12.25,2026-12-01,10:00:10,trajectory_trial_2_target_1.csv,1.50\n"
      "7,9,moon,OK,40.000,2026-12-01,10:00:40,trajectory_trial_7_target_9.csv,\n";
  dir.write("trials.csv", index);
  rec::Session s;
  s.set_targets({{"1", "cat"}, {"2", "dog"}}, "t.csv", false);
  s.set_results_folder(dir.str());
  s.restore_from_index();
  // One more than the highest number in the index, 7, although the file has only three rows.
  // Counting rows would give 4 and could later reach 7 a second time.
  EXPECT_EQ(s.next_trial_id(), 8);
  EXPECT_EQ(s.targets()[0].trials.size(), 2u);
  // Target 1 was first coded Motor and then OK; the later trial decides its code.
  EXPECT_EQ(s.targets()[0].rc_code, "OK");
  EXPECT_EQ(s.targets()[1].rc_code, "");
  s.save();
  EXPECT_EQ(dir.read("trials.csv"), written(index));

  // A missing index, or one that does not read, is refused.
  rec::Session none;
  std::filesystem::create_directories(dir.file("nothing"));
  none.set_results_folder(dir.file("nothing"));
  EXPECT_THROW(none.restore_from_index(), glyphora::Error);
  dir.write("trials.csv", "trial_id,target_id\n1,1\n");
  // This index has only two of the expected columns, so it is refused even by a session that
  // restored successfully before.
  EXPECT_THROW(s.restore_from_index(), glyphora::Error);
}

TEST(RecorderSession, FailedSavesAreReportedInOrderAndTheSessionGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that holds an open file (the lock)";
#endif
  TempDir dir;
  rec::Session s;
  std::vector<std::string> reported;
  // The handler receives the problems that do not stop a move; the texts are collected in the
  // order they arrive.
  s.set_problem_handler([&](const rec::FileAccessError& e) { reported.push_back(e.text()); });
  s.set_targets({{"1", "cat"}, {"2", "dog"}}, "t.csv", false);
  std::filesystem::create_directories(dir.file("results"));
  s.set_results_folder(dir.file("results"));
  s.begin();
  s.first_target();
  s.start_trial();
  // Removing the folder in the middle of a trial makes the writes that follow fail.
  std::filesystem::remove_all(dir.file("results"));
  // A sample that cannot be written throws to the caller, unlike the failures inside next(), which
  // go to the handler.
  EXPECT_THROW(s.record_sample(1, 2, 3), rec::FileAccessError);
  const rec::Move move = s.next("OK", 0);
  EXPECT_EQ(s.current_target()->id, "2");
  // The move counts as saved although neither file could be written, so a caller learns of the
  // failures from the handler and not from this flag.
  EXPECT_TRUE(move.saved);
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "Glyphora couldn't load the trajectory file.",
                          "Glyphora couldn't save trials file. Last trial information wasn't saved. If the problem "
                          "repeats, restart the session.",
                          "Glyphora couldn't save remaining targets file. Last trial informationwasn't saved. If the "
                          "problem repeats, restart the session."}));
  // The trial is kept and written by the next save that succeeds.
  std::filesystem::create_directories(dir.file("results"));
  // With the folder back, the index is written from what the session holds in memory, and the
  // trial whose first save failed is in it.
  s.save();
  EXPECT_NE(dir.read("results/trials.csv").find("trajectory_trial_1_target_1.csv"), std::string::npos);
}

// Choosing a results folder takes a lock that the session holds until it ends. Choosing the same
// folder again in the same session has to work, while a second session is refused.
TEST(RecorderSession, OneSessionWritesAResultsFolderAtATime) {
  TempDir dir;
  rec::Session first, second;
  first.set_results_folder(dir.str());
  first.set_results_folder(dir.str());  // chosen again: not blocked by itself
  try {
    second.set_results_folder(dir.str());
    FAIL();
  } catch (const glyphora::files::FolderBusy& e) {
#ifdef _WIN32
    const std::string holder = "another process";  // Windows tells no holder
#else
    // Both sessions live in this test's process, so the holder named in the message carries the
    // test's own process number.
    const std::string holder = "another process (process " + std::to_string(::getpid()) + ")";
#endif
    EXPECT_EQ(std::string(e.what()), "The folder " + dir.str() + " is being written by " + holder +
                                         "; only one program may write a session folder at a time");
  }
  // After the refusal the second session has no results folder at all, so it cannot write into the
  // first one's by mistake.
  EXPECT_FALSE(second.results_folder());
  // Ending the first session releases the folder, and the second can then take it.
  first.end("noValue", 180);
  EXPECT_NO_THROW(second.set_results_folder(dir.str()));
}

// A continued session opens on the first target still to be done, by the
// completion choice; with every target done it says so instead.
TEST(RecorderSession, TheFirstTargetIsTheFirstNotYetCompleted) {
  // Target 1 is OK and target 2 has an error in the first two cases: if errors remain the session
  // opens on 2, otherwise on 3. When nothing is left, all_ok is reported if every target is OK,
  // and end_of_targets if some were finished with an error.
  const struct {
    bool errors_remain;
    std::vector<std::string> ok, error;
    rec::Move::Shows shows;
    std::string id;
  } cases[] = {
      {true, {"1"}, {"2"}, rec::Move::Shows::target, "2"},
      {false, {"1"}, {"2"}, rec::Move::Shows::target, "3"},
      {true, {}, {}, rec::Move::Shows::target, "1"},
      {true, {"1", "2", "3"}, {}, rec::Move::Shows::all_ok, ""},
      {false, {"1"}, {"2", "3"}, rec::Move::Shows::end_of_targets, ""},
  };
  for (const auto& c : cases) {
    rec::Session s;
    auto targets = targets_coded({"1", "2", "3"}, c.ok);
    for (auto& t : targets)  // neither OK nor an error: never coded
      if (t.rc_code != "OK" && std::find(c.error.begin(), c.error.end(), t.id) == c.error.end()) t.rc_code.clear();
    s.set_targets(std::move(targets), "t.csv", false);
    s.set_errors_remain(c.errors_remain);
    s.begin();
    EXPECT_EQ(s.first_target().shows, c.shows);
    // An empty id marks the cases in which no target is shown, so there is no current one to
    // compare.
    if (!c.id.empty()) {
      EXPECT_EQ(s.current_target()->id, c.id);
    }
  }
}

// The tablet's packets: repeated positions dropped, the pressure scaled, a
// lift written twice, and a packet at the origin ending the batch.
TEST(RecorderSession, PacketsBecomeSamples) {
  TempDir dir;
  ManualClock clock;
  rec::Session s(clock.clock());
  s.set_targets({{"1", "cat"}}, "t.csv", false);
  s.set_results_folder(dir.str());
  s.begin();
  s.first_target();
  s.start_trial();
  using Kind = rec::Session::PenPacket::Kind;
  // Raw pressure is scaled so that 32767 becomes 100; 16384 gives 50. The pen is put down by the
  // first pressure above zero and lifted by the return to zero, so the opening packet with
  // pressure 0 is no lift. The second packet at 7,8 is dropped although its pressure differs: only
  // the position counts.
  struct Case {
    long long x, y, raw;
    Kind kind;
    long long pressure;
    bool down, up;
  } const cases[] = {
      {5, 6, 0, Kind::sample, 0, false, false},           {7, 8, 32767, Kind::sample, 100, true, false},
      {7, 8, 16000, Kind::repeated, 0, false, false},     {9, 8, 16384, Kind::sample, 50, false, false},
      {9, 9, 0, Kind::sample, 0, false, true},            {0, 0, 500, Kind::end_of_batch, 0, false, false},
  };
  for (const auto& c : cases) {
    const auto p = s.read_packet(c.x, c.y, c.raw);
    EXPECT_EQ(p.kind, c.kind) << c.x << "," << c.y;
    // Repeated packets and the end of a batch add no row to the file, so neither their remaining
    // fields nor a recording is tried.
    if (p.kind != Kind::sample) continue;
    EXPECT_EQ(p.pressure, c.pressure) << c.x << "," << c.y;
    EXPECT_EQ(p.puts_down, c.down) << c.x << "," << c.y;
    EXPECT_EQ(p.lifts, c.up) << c.x << "," << c.y;
    s.record_packet(p);
  }
  EXPECT_EQ(dir.read("trajectory_trial_1_target_1.csv"),
            written("x,y,pressure,time\n5,6,0,0.0\n7,8,100,0.0\n9,8,50,0.0\n9,9,0,0.0\n9,9,0,0.0\n"));
}

// The targets are kept in the results folder as the session began with
// them; a continued session keeps its own remaining targets.
TEST(RecorderSession, TargetsCopiesAreMadeOnceAndNeverOverTheTargetsFile) {
  TempDir dir;
  rec::Session s;
  s.set_targets({{"1", "cat"}}, dir.file("targets.csv"), false);
  s.set_results_folder(dir.str());
  // The text comes from a function, so that the targets file need not be read when both copies
  // already exist.
  s.copy_targets([] { return std::string("target_id,target\n1,cat\n"); });
  EXPECT_EQ(dir.read("Original_targets_file_copy.csv"), "target_id,target\n1,cat\n");  // as given
  EXPECT_EQ(dir.read("remaining_targets.csv"), "target_id,target\n1,cat\n");
  // Different content stands for a session already under way: if the copy were made again, this
  // file would go back to the full list.
  dir.write("remaining_targets.csv", "target_id,target\n");
  bool read = false;
  s.copy_targets([&] {
    read = true;
    return std::string("x\n");
  });
  EXPECT_FALSE(read);
  EXPECT_EQ(dir.read("remaining_targets.csv"), "target_id,target\n");
  // A targets file chosen as the folder's own copy is never written over.
  TempDir other;
  rec::Session chosen;
  other.write("Original_targets_file_copy.csv", "target_id,target\n2,dog\n");
  // Here the targets file itself has the name of the copy, so writing the copy would destroy the
  // source.
  chosen.set_targets({{"2", "dog"}}, other.file("Original_targets_file_copy.csv"), false);
  chosen.set_results_folder(other.str());
  // The text differs from the file on purpose: the chosen file must keep its old content, while
  // the missing remaining_targets.csv is created from the new text.
  chosen.copy_targets([] { return std::string("target_id,target\n2,dog,changed\n"); });
  EXPECT_EQ(other.read("Original_targets_file_copy.csv"), "target_id,target\n2,dog\n");
  EXPECT_EQ(other.read("remaining_targets.csv"), "target_id,target\n2,dog,changed\n");
}
