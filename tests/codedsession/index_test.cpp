/*
 * Checks the index of a coded folder, trials.csv, and the operations that depend on it: listing
 * trial numbers, deleting a trial, recognising a coded folder and emptying one. The index has one
 * row per sub-trial and names that row's trajectory file, so deletion goes through it to find
 * files. Several tests plant names that come close to the session's own, to pin down which files
 * may be deleted. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include "support/line_ends.hpp"
#include "support/failure.hpp"

#include <filesystem>

#include "codedsession/coded_fixtures.hpp"
#include "common/error.hpp"
#include "codedsession/folder.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession;
using glyphora::testing::TempDir;

using glyphora::testing::failure;

namespace {

// The rows written below follow this column order. In 3,1,1,a,,0,OK,0,f,t,d,0 the trial is 3, the
// target id 1, the sub-trial 1, the response empty and the trajectory file f.
const std::string index_header =
    "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,has_corrections,traj_file_name,"
    "time_in_day,date,sound_file_length\n";


}  // namespace

TEST(CodedIndex, DeleteTrialRemovesEverySubTrialFromEveryFile) {
  TempDir dir;
  using glyphora::testing::save_default;
  using glyphora::testing::two_char_trial;
  save_default(two_char_trial(3), dir.str(), 1);
  save_default(two_char_trial(5, "9"), dir.str(), 1);
  save_default(two_char_trial(3), dir.str(), 2);
  save_default(two_char_trial(6, "8"), dir.str(), 1);
  // Numbers come in index order with one entry per row, so trial 3 is listed once for each of its
  // two sub-trials.
  EXPECT_EQ(load_coded_trials_nums(dir.str()), (std::vector<long long>{3, 5, 3, 6}));
  // Without a sub-trial number the call removes both sub-trials of 3, with their separate
  // trajectory files.
  CodedFolder::open_for_writing(dir.str()).delete_trial(3);
  EXPECT_EQ(load_coded_trials_nums(dir.str()), (std::vector<long long>{5, 6}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("trajectory_trial_3_target_3.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("trajectory_trial_3_2_target_3.csv")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("trajectory_trial_5_target_9.csv")));
  for (const char* table : {"strokes.csv", "characters.csv"}) {
    const std::string text = dir.read(table);
    // The trial id is the first column in both tables, so a row of trial 3 would start right after
    // a line break.
    EXPECT_EQ(text.find("\n3,"), std::string::npos) << table;
    EXPECT_LT(text.find("\n5,"), text.find("\n6,")) << table;
  }
}

TEST(CodedIndex, DeleteWithoutIndexStillCleansTheOtherTables) {
  TempDir dir;
  dir.write("strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n3,1,0,1,0\n4,1,0,1,0\n");
  // The trial id is the last column here. The row 1,1,3 belongs to trial 3 and has to go, while
  // 1,2,4 belongs to trial 4, so columns must be found by name and not by position.
  dir.write("characters.csv", "char_num,sub_trial_num,trial_id\n1,1,3\n1,2,4\n");
  dir.write("trajectory_trial_3_target_1.csv", "x\n");
  CodedFolder::open_for_writing(dir.str()).delete_trial(3, 1);
  EXPECT_EQ(dir.read("strokes.csv"), "trial_id,sub_trial_num,char_num,stroke,on_paper\n4,1,0,1,0\n");
  EXPECT_EQ(dir.read("characters.csv"), "char_num,sub_trial_num,trial_id\n1,2,4\n");  // its own column order
  // With no index, no row names this file, and a matching file name alone isn't enough for
  // delete_trial to remove it.
  EXPECT_TRUE(std::filesystem::exists(dir.file("trajectory_trial_3_target_1.csv")));
}

TEST(CodedIndex, DeleteTrialSkipsNamesWithAFolderPart) {
  TempDir outer;
  const std::string coded = outer.file("coded");
  std::filesystem::create_directories(coded);
  outer.write("victim.csv", "keep me\n");
  // The file name in this row leads out of the coded folder. The row itself is still removed, but
  // the file it points to must stay.
  outer.write("coded/trials.csv", index_header + "3,1,1,a,,0,OK,0,../victim.csv,t,d,0\n");
  CodedFolder::open_for_writing(coded).delete_trial(3);
  EXPECT_EQ(outer.read("victim.csv"), "keep me\n");
  EXPECT_EQ(outer.read("coded/trials.csv"), index_header);
  // A row naming one of the folder's tables never deletes it.
  outer.write("coded/strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n4,1,1,1,True\n");
  outer.write("coded/trials.csv", index_header + "3,1,1,a,,0,OK,0,strokes.csv,t,d,0\n");
  CodedFolder::open_for_writing(coded).delete_trial(3);
  EXPECT_EQ(outer.read("coded/strokes.csv"), "trial_id,sub_trial_num,char_num,stroke,on_paper\n4,1,1,1,True\n");
}

TEST(CodedIndex, LoadCodedTrialsNums) {
  TempDir dir;
  EXPECT_TRUE(load_coded_trials_nums(dir.str()).empty());
  const std::string index = dir.write("trials.csv", index_header + "3,1,1,a,,0,OK,0,f,t,d,0\n3,1,2,a,,0,OK,0,g,t,d,0\n"
                                                                   "5,1,1,a,,0,OK,0,h,t,d,0\nx,1,1,a,,0,OK,0,h,t,d,0\n");
  EXPECT_EQ(failure([&] { load_coded_trials_nums(dir.str()); }),
            "Invalid parameter trial_id in line 5 in " + index + ": expecting a whole number, got \"x\"");
  dir.write("trials.csv", index_header + "3,1,1,a,,0,OK,0,f,t,d,0\n3,1,2,a,,0,OK,0,g,t,d,0\n5,1,1,a,,0,OK,0,h,t,d,0\n");
  EXPECT_EQ(load_coded_trials_nums(dir.str()), (std::vector<long long>{3, 3, 5}));
}

TEST(CodedIndex, IsEncoderResultsDirectory) {
  TempDir dir;
  EXPECT_FALSE(is_coded_session_folder(dir.str()));
  // The columns stand in another order with an extra one among them: only the presence of the
  // needed names matters.
  dir.write("trials.csv", "extra,sound_file_length,date,time_in_day,traj_file_name,has_corrections,rc,"
                          "time_in_session,response,target,sub_trial_num,target_id,trial_id\n");
  EXPECT_TRUE(is_coded_session_folder(dir.str()));
  dir.write("trials.csv", "\xEF\xBB\xBF" + index_header);  // a byte-order mark is skipped
  EXPECT_TRUE(is_coded_session_folder(dir.str()));
  dir.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n");
  EXPECT_FALSE(is_coded_session_folder(dir.str()));  // a raw session
  // The byte 0xFF can't occur in UTF-8, and it also spoils the first column's name. The answer is
  // a plain false, not an exception.
  dir.write("trials.csv", "trial_\xFF" + index_header);
  EXPECT_FALSE(is_coded_session_folder(dir.str()));
}

// Emptying a coded folder deletes the files of its session and nothing else:
// a researcher's own files, links and folders stay, and are listed.
TEST(CodedIndex, EmptyingAFolderDeletesOnlyTheSessionsFiles) {
  TempDir dir;
  const std::vector<std::string> ours = {"trials.csv", "strokes.csv", "strokes_new.csv", "characters.csv",
                                         "trajectory_trial_3_target_a.csv", "trajectory_trial_3_2_target_a.csv",
                                         "renamed_by_hand.csv",  // named by the index
                                         ".strokes.csv.tmp-9f3a0c"};
  // Near misses, each failing one condition: a temporary name without the leading dot, one made
  // for a file that isn't the session's, one whose ending isn't like 9f3a0c, and a trajectory name
  // with x where the trial number belongs.
  const std::vector<std::string> theirs = {"CV.pdf", ".bashrc", "notes.tmp-1", ".CV.pdf.tmp-9f3a0c",
                                           ".trials.csv.tmp-backup", "trajectory_trial_x_target_a.csv"};
  for (const auto& name : ours) dir.write(name, "x");
  // This must follow the loop above, which filled trials.csv with a plain x. Only a real index row
  // ties renamed_by_hand.csv to the session.
  dir.write("trials.csv", index_header + "3,a,1,a,,1.5,OK,0,renamed_by_hand.csv,,,0\n");
  for (const auto& name : theirs) dir.write(name, "x");
  dir.write("sub/b.csv", "x");
  if (!glyphora::testing::make_symlink(dir.file("CV.pdf"), dir.file("characters_link.csv")))
    GTEST_SKIP() << "symbolic links cannot be made here";
  const auto kept = delete_coded_session_files(dir.str());
  for (const auto& name : ours) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
  std::vector<std::string> expected;
  for (const auto& name : theirs) expected.push_back(dir.file(name));
  expected.push_back(dir.file("characters_link.csv"));
  // The returned list is compared as it comes, so it must be sorted by path. It has no entry for
  // the folder sub.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  // symlink_status looks at the link itself; exists() on the path alone would follow it and test
  // CV.pdf instead.
  for (const auto& path : expected) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_TRUE(std::filesystem::exists(dir.file("sub/b.csv")));
}
