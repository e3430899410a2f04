// The recording session without a window: moves between targets, the life of
// a trial with an exact clock, statistics, restoring a continued session and
// problems reported while the session goes on.

#include "recording/session.hpp"

#include "tablet/tablet.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/platform.hpp"
#include "common/text.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::recording;
namespace wt = glyphora::tablet::wintab;
using glyphora::testing::TempDir;
using glyphora::testing::written;

namespace {

// A clock the test moves by hand (microseconds).
struct ManualClock {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'800'000'000'000'000);
  rec::Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance_ms(std::int64_t ms) const { *now += ms * 1000; }
};

std::vector<rec::Target> targets_coded(const std::vector<std::string>& ids, const std::vector<std::string>& ok) {
  std::vector<rec::Target> targets;
  for (const auto& id : ids) {
    targets.emplace_back(id, "w" + id);
    targets.back().rc_code = std::find(ok.begin(), ok.end(), id) != ok.end() ? "OK" : "Motor";
  }
  return targets;
}

}  // namespace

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
    s.go_to("C", -1, "", 180);
    const rec::Move move = s.next_not_ok(c.backwards);
    EXPECT_EQ(move.shows, rec::Move::Shows::target);
    EXPECT_EQ(s.current_target()->id, c.expected);
  }
  rec::Session s;
  s.set_targets(targets_coded({"A", "B", "C"}, {"A", "B", "C"}), "t.csv", false);
  s.go_to("C", -1, "", 180);
  EXPECT_EQ(s.next_not_ok().shows, rec::Move::Shows::all_ok);
  EXPECT_EQ(s.current_index(), 2);
}

TEST(RecorderSession, StatisticsCountErrorsAsRemainingOnlyWhenErrorsRemain) {
  rec::Session s;
  auto targets = targets_coded({"1", "2", "3"}, {"1"});
  targets[2].rc_code.clear();
  s.set_targets(targets, "t.csv", false);
  for (const auto& [remain, remaining] : {std::pair{true, 2LL}, {false, 1LL}}) {
    s.set_errors_remain(remain);
    const rec::SessionStats stats = s.stats();
    EXPECT_EQ(stats.total_targets, 3);
    EXPECT_EQ(stats.completed_ok, 1);
    EXPECT_EQ(stats.completed_error, 1);
    EXPECT_EQ(stats.remaining, remaining) << remain;
  }
  // A trial closed before it was coded is still to be done, in either mode.
  targets[2].rc_code = "noValue";
  s.set_targets(targets, "t.csv", false);
  for (const auto& [remain, remaining] : {std::pair{true, 2LL}, {false, 1LL}}) {
    s.set_errors_remain(remain);
    EXPECT_EQ(s.stats().completed_error, 1);
    EXPECT_EQ(s.stats().remaining, remaining) << remain;
  }
}

TEST(RecorderSession, ATrialIsTimedAndIndexedByTheSessionsClock) {
  TempDir dir;
  ManualClock clock;
  rec::Session s(clock.clock());
  s.set_targets({{"1", "cat"}, {"2", "dog"}}, "t.csv", false);
  s.set_results_folder(dir.str());
  EXPECT_FALSE(s.pen_starts_trial());  // not begun
  s.begin();
  EXPECT_EQ(s.first_target().shows, rec::Move::Shows::target);
  ASSERT_TRUE(s.pen_starts_trial());
  clock.advance_ms(2500);
  s.start_trial();
  EXPECT_FALSE(s.pen_starts_trial());
  clock.advance_ms(12);
  s.record_sample(10, 20, 100);
  clock.advance_ms(8);
  s.record_sample(11, 21, 0);
  const rec::Move move = s.next("OK", 180);  // 180: the file stays as recorded
  EXPECT_TRUE(move.saved);
  EXPECT_EQ(s.current_target()->id, "2");
  EXPECT_EQ(s.next_trial_id(), 2);
  EXPECT_EQ(dir.read("trajectory_trial_1_target_1.csv"), written("x,y,pressure,time\n10,20,100,0.012\n11,21,0,0.02\n"));
  const auto when = glyphora::platform::local_date_time(*clock.now);
  EXPECT_EQ(dir.read("trials.csv"),
            written("trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
                    "1,1,cat,OK,2.500," +
                    when.date + "," + when.time_of_day + ",trajectory_trial_1_target_1.csv,\n"));
  EXPECT_EQ(dir.read("remaining_targets.csv"), written("target_id,target,sound_file_name\n2,dog,\n"));
  EXPECT_EQ(s.stats().completed_ok, 1);
}

TEST(RecorderSession, MovesPastTheEndFollowTheCompletionChoice) {
  for (const bool errors_remain : {true, false}) {
    rec::Session s;
    s.set_targets(targets_coded({"1", "2"}, {"1"}), "t.csv", false);
    s.set_errors_remain(errors_remain);
    s.begin();
    s.go_to("1", 0, "", 180);
    s.next("", 180);
    EXPECT_EQ(s.previous("", 180).shows, rec::Move::Shows::target);
    EXPECT_EQ(s.previous("", 180).shows, rec::Move::Shows::nothing);  // at the first target
    s.next("", 180);
    const rec::Move past = s.next("", 180);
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
      EXPECT_EQ(std::string(e.what()), "/data/t.csv, target 2 (row 3): the target_id \"" +
                                           glyphora::text::shown(id) + "\" cannot be part of a file name (" + why +
                                           ")");
    }
    EXPECT_EQ(s.targets().size(), 1u);
  }
}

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
  EXPECT_EQ(s.next_trial_id(), 8);
  EXPECT_EQ(s.targets()[0].trials.size(), 2u);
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
  EXPECT_THROW(s.restore_from_index(), glyphora::Error);
}

TEST(RecorderSession, FailedSavesAreReportedInOrderAndTheSessionGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that holds an open file (the lock)";
#endif
  TempDir dir;
  rec::Session s;
  std::vector<std::string> reported;
  s.set_problem_handler([&](const rec::FileAccessError& e) { reported.push_back(e.text()); });
  s.set_targets({{"1", "cat"}, {"2", "dog"}}, "t.csv", false);
  std::filesystem::create_directories(dir.file("results"));
  s.set_results_folder(dir.file("results"));
  s.begin();
  s.first_target();
  s.start_trial();
  std::filesystem::remove_all(dir.file("results"));
  EXPECT_THROW(s.record_sample(1, 2, 3), rec::FileAccessError);
  const rec::Move move = s.next("OK", 0);
  EXPECT_EQ(s.current_target()->id, "2");
  EXPECT_TRUE(move.saved);
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "Glyphora couldn't load the trajectory file.",
                          "Glyphora couldn't save trials file. Last trial information wasn't saved. If the problem "
                          "repeats, restart the session.",
                          "Glyphora couldn't save remaining targets file. Last trial informationwasn't saved. If the "
                          "problem repeats, restart the session."}));
  // The trial is kept and written by the next save that succeeds.
  std::filesystem::create_directories(dir.file("results"));
  s.save();
  EXPECT_NE(dir.read("results/trials.csv").find("trajectory_trial_1_target_1.csv"), std::string::npos);
}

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
    const std::string holder = "another process (process " + std::to_string(::getpid()) + ")";
#endif
    EXPECT_EQ(std::string(e.what()), "The folder " + dir.str() + " is being written by " + holder +
                                         "; only one program may write a session folder at a time");
  }
  EXPECT_FALSE(second.results_folder());
  first.end("noValue", 180);
  EXPECT_NO_THROW(second.set_results_folder(dir.str()));
}

// A continued session opens on the first target still to be done, by the
// completion choice; with every target done it says so instead.
TEST(RecorderSession, TheFirstTargetIsTheFirstNotYetCompleted) {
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
    if (!c.id.empty()) {
      EXPECT_EQ(s.current_target()->id, c.id);
    }
  }
}

namespace {

// A device as the recorder sees it: axes of `lines_x` by `lines_y` lines
// at 100 lines a millimetre, `levels` pressure levels, time stamps or not,
// the pen's orientation in tenths of a degree.
wt::DeviceInfo device(wt::LONG lines_x, wt::LONG lines_y, wt::LONG levels, bool time_stamps = true) {
  wt::DeviceInfo d;
  d.name = "pen";
  d.x = {0, lines_x, wt::TU_CENTIMETERS, 1000u << 16};
  d.y = {0, lines_y, wt::TU_CENTIMETERS, 1000u << 16};
  d.pressure = {0, levels - 1, wt::TU_NONE, 0};
  d.orientation = std::array<wt::AXIS, 2>{wt::AXIS{0, 3599, wt::TU_CIRCLE, 3600u << 16},
                                          wt::AXIS{0, 900, wt::TU_CIRCLE, 3600u << 16}};
  d.time_stamps = time_stamps;
  return d;
}

struct Fed {
  long long x, y, pressure;   // as the device gives them
  std::uint32_t device_ms;    // the packet's time stamp
  std::int64_t arrives_ms;    // host clock, from the trial's start
  int azimuth = 0, altitude = 900, buttons = 0;
};

// The trajectory file a trial gets from `packets` read as the poll reads them.
std::string recorded(const rec::TabletFormat& format, const std::vector<Fed>& packets) {
  TempDir dir;
  ManualClock clock;
  rec::Session s(clock.clock());
  s.set_targets({{"1", "cat"}}, "t.csv", false);
  s.set_results_folder(dir.str());
  s.set_tablet_format(format);
  s.begin();
  s.first_target();
  s.start_trial();
  std::int64_t at = 0;
  for (const Fed& f : packets) {
    clock.advance_ms(f.arrives_ms - at);
    at = f.arrives_ms;
    wt::PACKET p{};
    p.pkTime = f.device_ms;
    p.pkX = static_cast<wt::LONG>(f.x);
    p.pkY = static_cast<wt::LONG>(f.y);
    p.pkNormalPressure = static_cast<wt::UINT>(f.pressure);
    p.pkButtons = static_cast<wt::DWORD>(f.buttons);
    p.pkOrientation = {f.azimuth, f.altitude, 0};
    s.record_packet(s.read_packet(glyphora::tablet::pen_input(p, wt::PACKETDATA | wt::PK_ORIENTATION)));
  }
  return dir.read("trajectory_trial_1_target_1.csv");
}

}  // namespace

// Packets with the device's own times, pressures and positions become rows
// exactly: times keep the device's intervals from the first packet (timed
// on arrival, as the trial's start is), whatever the polls' bunching, and
// survive the 32-bit clock's wrap; pressure is scaled from the device's own
// range; positions stay in its lines; a packet is dropped only when nothing
// the file holds changed, and a sample at the origin is a sample.
TEST(RecorderSession, PacketsBecomeSamplesForEachDevice) {
  const std::uint32_t t0 = 4294967290u;  // 6 ms before the driver's clock wraps
  // Two polls 50 ms apart deliver them.
  auto packets = [&](long long full, long long half, long long x_far) {
    return std::vector<Fed>{
        {5, 6, 0, t0, 3},                      // hovering
        {7, 8, full, t0 + 4, 3},               // down (the clock wraps after this)
        {7, 8, half, t0 + 12, 3},              // pressing in place: kept
        {7, 8, half, t0 + 16, 53},             // nothing changed: dropped
        {x_far, 8, half + 1, t0 + 20, 53},     // across the tablet
        {0, 0, half + 1, t0 + 28, 53},         // a real sample at the origin
        {0, 0, 0, t0 + 36, 53},                // lifted: written twice
    };
  };
  const struct {
    const char* name;
    rec::TabletFormat format;
    long long full, half, x_far;
    std::string rows;
  } cases[] = {
      {"2048 levels, 15200 lines", glyphora::tablet::tablet_format(device(15200, 9500, 2048), false, false), 2047, 1023, 15199,
       "x,y,pressure,time\n5,6,0,0.003\n7,8,100,0.007\n7,8,49,0.015\n15199,8,50,0.023\n0,0,50,0.031\n"
       "0,0,0,0.039\n0,0,0,0.039\n"},
      {"32768 levels, 44700 lines", glyphora::tablet::tablet_format(device(44700, 28000, 32768), false, false), 32767, 16384, 44699,
       "x,y,pressure,time\n5,6,0,0.003\n7,8,100,0.007\n7,8,50,0.015\n44699,8,50,0.023\n0,0,50,0.031\n"
       "0,0,0,0.039\n0,0,0,0.039\n"},
      {"no time stamps: timed on arrival", glyphora::tablet::tablet_format(device(15200, 9500, 2048, false), false, false), 2047,
       1023, 15199,
       "x,y,pressure,time\n5,6,0,0.003\n7,8,100,0.003\n7,8,49,0.003\n15199,8,50,0.053\n0,0,50,0.053\n"
       "0,0,0,0.053\n0,0,0,0.053\n"},
      {"2000 across", glyphora::tablet::tablet_format(device(15200, 9500, 2048), true, false), 2047, 1023, 15199,
       "x,y,pressure,time\n0,0,0,0.003\n0,1,100,0.007\n0,1,49,0.015\n1999,1,50,0.023\n0,0,50,0.031\n"
       "0,0,0,0.039\n0,0,0,0.039\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recorded(c.format, packets(c.full, c.half, c.x_far)), written(c.rows)) << c.name;
}

// Asked for, the pen's orientation (degrees) and buttons follow the four
// columns, and a change of them alone is a sample.
TEST(RecorderSession, PenOrientationAndButtonsAreColumnsWhenAskedFor) {
  const rec::TabletFormat format = glyphora::tablet::tablet_format(device(15200, 9500, 2048), false, true);
  EXPECT_EQ(format.pen_columns(), (std::vector<std::string>{"azimuth", "altitude", "buttons"}));
  EXPECT_EQ(recorded(format, {{10, 20, 2047, 100, 0, 455, 600, 1},
                              {10, 20, 2047, 108, 0, 455, 600, 1},  // nothing changed
                              {10, 20, 2047, 116, 0, 470, 600, 1},
                              {10, 20, 2047, 124, 0, 470, 600, 3}}),
            written("x,y,pressure,time,azimuth,altitude,buttons\n10,20,100,0.0,45.5,60,1\n"
                    "10,20,100,0.016,47,60,1\n10,20,100,0.024,47,60,3\n"));
  // A device without orientation records its buttons only.
  wt::DeviceInfo plain = device(15200, 9500, 2048);
  plain.orientation.reset();
  EXPECT_EQ(glyphora::tablet::tablet_format(plain, false, true).pen_columns(), (std::vector<std::string>{"buttons"}));
}

// The session description states the units exactly from the axes, which
// of the two was used, the device's pressure range and how times were taken.
TEST(RecorderSession, TheDescriptionSaysHowTheSamplesWereTaken) {
  const struct {
    wt::DeviceInfo device;
    bool units_2000;
    double per_mm_x, per_mm_y;
    const char* positions;
    const char* times;
  } cases[] = {
      {device(15200, 9500, 2048), false, 100, 100, "device lines", "device"},
      {device(15200, 9500, 2048, false), true, 2000.0 / 152, 1250.0 / 95, "2000 across", "arrival"},
  };
  for (const auto& c : cases) {
    glyphora::rawsession::SessionDescription d;
    glyphora::tablet::describe_tablet(d, c.device, glyphora::tablet::tablet_format(c.device, c.units_2000, false));
    EXPECT_EQ(d.tablet_width_mm, 152);
    EXPECT_DOUBLE_EQ(*d.units_per_mm_x, c.per_mm_x);
    EXPECT_DOUBLE_EQ(*d.units_per_mm_y, c.per_mm_y);
    EXPECT_EQ(d.positions, c.positions);
    EXPECT_EQ(d.time_stamps, c.times);
    EXPECT_EQ(d.pressure_max, 100);
    EXPECT_EQ(d.device_pressure_max, 2047);
    EXPECT_EQ(d.lines_x, 15200);
  }
}

// The targets are kept in the results folder as the session began with
// them; a continued session keeps its own remaining targets.
TEST(RecorderSession, TargetsCopiesAreMadeOnceAndNeverOverTheTargetsFile) {
  TempDir dir;
  rec::Session s;
  s.set_targets({{"1", "cat"}}, dir.file("targets.csv"), false);
  s.set_results_folder(dir.str());
  s.copy_targets([] { return std::string("target_id,target\n1,cat\n"); });
  EXPECT_EQ(dir.read("Original_targets_file_copy.csv"), "target_id,target\n1,cat\n");  // as given
  EXPECT_EQ(dir.read("remaining_targets.csv"), "target_id,target\n1,cat\n");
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
  chosen.set_targets({{"2", "dog"}}, other.file("Original_targets_file_copy.csv"), false);
  chosen.set_results_folder(other.str());
  chosen.copy_targets([] { return std::string("target_id,target\n2,dog,changed\n"); });
  EXPECT_EQ(other.read("Original_targets_file_copy.csv"), "target_id,target\n2,dog\n");
  EXPECT_EQ(other.read("remaining_targets.csv"), "target_id,target\n2,dog,changed\n");
}
