/*
 * Tests the platform layer against real files in a scratch folder: each test builds files with
 * make, calls one platform function, and checks the name it resolved, the result it returned or
 * what it left on disk. PlatformTest gives every test a fresh folder. InDirectory lets a test pass
 * relative names by switching the working directory for one scope. The cases cover
 * case-insensitive lookup, qualifiers, replacing files through links and devices, FIFOs and the
 * large-page hint.
 */
#include "common/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is checked before dir_ is taken from it, so a folder that could not be made stops
    // the test instead of letting it run against an empty path.
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path().string();
  }

  // Makes a file (and its directories) under the temporary directory.
  void make(const std::string& relative, const std::string& content = "x") const {
    fs::path p = fs::path(dir_) / relative;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any test reads the file back.
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string at(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string content(const std::string& relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    // Reads every byte in binary mode; a file that does not exist reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  scratch::ScratchFolder folder_{"platform_test"};
  std::string dir_;
};

// Runs a block in another working directory and comes back.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  // Restores the old working directory even when an assertion leaves the test early, so a later
  // test starts from where it began.
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(PlatformTest, NamesAreMatchedIgnoringCase) {
  make("survey.SYS");
  make("Sub/Inner/data.Sys");
  const struct {
    const char* asked;
    const char* found;  // relative to the temporary directory
  } rows[] = {
      {"survey.SYS", "survey.SYS"},                        // as given
      {"SURVEY.SYS", "survey.SYS"},                        // upper-cased command word
      {"Survey.sys", "survey.SYS"},                        // any mixture
      {"SUB/INNER/DATA.SYS", "Sub/Inner/data.Sys"},        // every component
      {"sub//inner/./DATA.SYS", "Sub//Inner/./data.Sys"},  // separators stay as written
      {"NOSUCH.SYS", "NOSUCH.SYS"},                        // unchanged when nothing matches
      {"SUB/NEW.DAT", "Sub/NEW.DAT"},                      // a new file in the directory meant
      {"NOSUCH/SURVEY.SYS", "NOSUCH/SURVEY.SYS"},          // missing directory: unchanged
      {"SURVEY.SYS/X", "survey.SYS/X"},                    // found so far, then as given
  };
  // The relative rows are resolved from inside the folder. Each row is then checked again with the
  // folder's path in front, so the lookup must give the same answer in both forms.
  InDirectory here(dir_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.asked);
    EXPECT_EQ(resolve_name(row.asked), row.found);          // relative
    EXPECT_EQ(resolve_name(at(row.asked)), at(row.found));  // absolute
  }
}

TEST_F(PlatformTest, ExactMatchWinsThenFirstInByteOrder) {
  make("data.sys", "lower");
  make("Data.sys", "mixed");
  make("DATA.sys", "upper");
  EXPECT_EQ(resolve_name(at("Data.sys")), at("Data.sys"));  // exact, though not first
  // "DATA.sys" < "Data.sys" < "data.sys" in byte order.
  EXPECT_EQ(resolve_name(at("DATA.SYS")), at("DATA.sys"));
  // "data.SYS" matches all three names but none exactly, so the first in byte order wins.
  // Upper-case letters sort before lower-case ones, which makes that "DATA.sys".
  EXPECT_EQ(resolve_name(at("data.SYS")), at("DATA.sys"));

  make("Dir/a.txt");
  make("dir/b.txt");
  // Both "Dir" and "dir" match "DIR". "Dir" sorts first, and a.txt happens to be in it.
  EXPECT_EQ(resolve_name(at("DIR/A.TXT")), at("Dir/a.txt"));
  // The first directory in byte order is taken even if the file is elsewhere.
  EXPECT_EQ(resolve_name(at("DIR/B.TXT")), at("Dir/B.TXT"));
}

TEST_F(PlatformTest, FileExistsAnswersOrFails) {
  make("survey.SYS");
  EXPECT_EQ(file_exists(at("SURVEY.SYS")), Existence::yes);
  EXPECT_EQ(file_exists(at("survey.SYS")), Existence::yes);
  EXPECT_EQ(file_exists(at("OTHER.SYS")), Existence::no);
  EXPECT_EQ(file_exists(at("survey.SYS/X")), Existence::no);  // ENOTDIR
  EXPECT_EQ(file_exists(""), Existence::failed);
  // A name holding a NUL byte cannot be handed to the system whole, so the answer is failed rather
  // than no.
  EXPECT_EQ(file_exists(at(std::string("sur\0vey.SYS", 11))), Existence::failed);
  EXPECT_EQ(file_exists(at(std::string(5000, 'A'))), Existence::failed);  // ENAMETOOLONG
}

TEST_F(PlatformTest, OpenForReadingFindsRegularFilesAndDevices) {
  make("notes.cmd", "USE X\n");
  for (bool binary : {true, false}) {
    // The upper-cased name still finds notes.cmd, and both modes return the same six bytes.
    std::FILE* f = open_for_reading(at("NOTES.CMD"), binary);
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 6u);
    EXPECT_STREQ(buffer, "USE X\n");
    std::fclose(f);
  }
  // A device is opened like a file, unlike the folder, the missing file and the bad names below.
  std::FILE* device = open_for_reading("/dev/null", true);
  EXPECT_NE(device, nullptr);
  if (device != nullptr) std::fclose(device);

  fs::create_directory(at("folder"));
  EXPECT_EQ(open_for_reading(at("folder"), true), nullptr);
  EXPECT_EQ(open_for_reading(at("FOLDER"), false), nullptr);
  EXPECT_EQ(open_for_reading(at("missing"), true), nullptr);
  EXPECT_EQ(open_for_reading("", true), nullptr);
  EXPECT_EQ(open_for_reading(at(std::string("notes\0.cmd", 10)), true), nullptr);
}

// Writes `text` into a new file for `name` and finishes it.
bool replace_with(const std::string& name, const std::string& text) {
  ReplacingFile file;
  if (!start_replacing(file, name)) return false;
  std::fputs(text.c_str(), file.stream);
  // Nothing is written when the start fails. Otherwise the result is finish_replacing's, false
  // when the write, the close or the rename failed.
  return finish_replacing(file);
}

TEST_F(PlatformTest, ReplacingFindsTheFileIgnoringCase) {
  make("results.DAT", "old content");
  ASSERT_TRUE(replace_with(at("RESULTS.DAT"), "new"));
  EXPECT_EQ(content("results.DAT"), "new");
  // Guards against a second file named RESULTS.DAT beside the old one. Such a name is allowed only
  // where it is the same file, which then holds the new text.
  EXPECT_FALSE(fs::exists(at("RESULTS.DAT")) && content("RESULTS.DAT") != "new");

  make("Out/keep.txt");
  // The folder "Out" is found from "OUT", while the new file keeps the name as typed.
  ASSERT_TRUE(replace_with(at("OUT/NEW.SYS"), ""));
  EXPECT_TRUE(fs::exists(at("Out/NEW.SYS")));

  ReplacingFile file;
  EXPECT_FALSE(start_replacing(file, at("NODIR/NEW.SYS")));
  EXPECT_FALSE(start_replacing(file, at("Out")));  // a directory
  EXPECT_FALSE(start_replacing(file, ""));
}

TEST_F(PlatformTest, TheOldFileStaysUntilTheNewOneIsWhole) {
  make("DATA.SYS", "old");
  ::chmod(at("DATA.SYS").c_str(), 0640);
  // Counts the folder's entries; one means the name the new file was written under is gone.
  auto only_the_target = [&] {
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) entries += entry.exists() ? 1 : 0;
    return entries == 1;
  };

  ReplacingFile file;
  ASSERT_TRUE(start_replacing(file, at("DATA.SYS")));
  std::fputs("new", file.stream);
  // The flush puts "new" on disk under the temporary name, so the next check would see it if the
  // target itself were being written.
  std::fflush(file.stream);
  EXPECT_EQ(content("DATA.SYS"), "old") << "while it is written";
  abandon_replacing(file);
  EXPECT_EQ(content("DATA.SYS"), "old") << "abandoned";
  EXPECT_TRUE(only_the_target()) << "nothing of the new file is left";

  ASSERT_TRUE(replace_with(at("DATA.SYS"), "new"));
  EXPECT_EQ(content("DATA.SYS"), "new");
  EXPECT_TRUE(only_the_target());
  struct stat info;
  ASSERT_EQ(::stat(at("DATA.SYS").c_str(), &info), 0);
  // The old file was given 0640 before it was replaced, so this mode shows it came from the old
  // file.
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the permissions are kept";
}

TEST_F(PlatformTest, ALinkIsFollowedAndADeviceWrittenInPlace) {
  make("real/DATA.SYS", "old");
  fs::create_symlink(at("real/DATA.SYS"), at("LINK.SYS"));
  ASSERT_TRUE(replace_with(at("LINK.SYS"), "new"));
  EXPECT_TRUE(fs::is_symlink(at("LINK.SYS"))) << "the link stays a link";
  EXPECT_EQ(content("real/DATA.SYS"), "new");

  // A full device cannot take the bytes: the failure is seen at the end.
  fs::create_symlink("/dev/full", at("FULL.DAT"));
  ReplacingFile file;
  // /dev/full, reached through a link, is a device, so it is written in place and no temporary
  // name is made.
  ASSERT_TRUE(start_replacing(file, at("FULL.DAT")));
  EXPECT_TRUE(file.temporary.empty());
  std::fputs("results", file.stream);
  // The write itself can succeed into the stream's buffer. The failure appears when the buffer is
  // flushed at the close, and finish_replacing reports it even with keep.
  EXPECT_FALSE(finish_replacing(file, WhenWriteFailed::keep));
  EXPECT_TRUE(fs::is_symlink(at("FULL.DAT")));
}

TEST_F(PlatformTest, QualifiersAreAddedOnlyWhereMissing) {
  struct Case {
    const char* name;
    const char* qualified;
  } cases[] = {
      {"INF", "INF.SYS"},     {"INF.SYS", "INF.SYS"},
      {"inf.sys", "inf.sys"}, {"DIR.SYS/INF", "DIR.SYS/INF.SYS"},
      {".SYS", ".SYS.SYS"},   {"INF.SY", "INF.SY.SYS"},
  };
  // Only the last component counts, so "DIR.SYS/INF" still gets the qualifier. So do ".SYS" and
  // "INF.SY".
  for (const Case& c : cases) EXPECT_EQ(with_qualifier(c.name, ".SYS"), c.qualified) << c.name;
  EXPECT_TRUE(has_ending("results.txt"));
  EXPECT_TRUE(has_ending("../out/R.V2"));
  EXPECT_FALSE(has_ending("RESULTS"));
  EXPECT_FALSE(has_ending("../RESULTS"));
  // Neither a dot in first place nor a trailing dot with nothing after it counts as an ending.
  EXPECT_FALSE(has_ending(".hidden"));
  EXPECT_FALSE(has_ending("TRAILING."));
}

TEST_F(PlatformTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  // Neither open may wait: no process ever opens the other end.
  ASSERT_EQ(::mkfifo(at("pipe.SYS").c_str(), 0600), 0);
  EXPECT_EQ(open_for_reading(at("pipe.SYS"), true), nullptr);
  EXPECT_EQ(open_for_reading(at("PIPE.SYS"), false), nullptr);
  ReplacingFile file;
  EXPECT_FALSE(start_replacing(file, at("pipe.SYS")));
  // The refusal leaves the FIFO in place rather than putting a regular file there.
  EXPECT_TRUE(fs::is_fifo(at("pipe.SYS"))) << "left as it was";
}

TEST(LargePages, OnlyWholeLargePagesAreAdvisedAndTheMemoryStaysUsable) {
  EXPECT_FALSE(advise_large_pages(nullptr, 1 << 24));
  std::vector<double> small(512);
  EXPECT_FALSE(advise_large_pages(small.data(), small.size() * sizeof(double)))
      << "4 KB hold no 2 MB page";
  std::vector<double> store;
  // 2^21 doubles of 8 bytes are 16 MB, reserved but not yet written, so the advice comes before
  // the first write.
  store.reserve(std::size_t{1} << 21);  // 16 MB, not yet written
  const bool advised = advise_large_pages(store.data(), store.capacity() * sizeof(double));
  // Linux takes the advice where the kernel has large pages at all.
  EXPECT_EQ(advised, fs::exists("/sys/kernel/mm/transparent_hugepage/enabled"));
  // Push_back stays within the reserved capacity, so the advised memory itself is filled. This
  // shows it works whether or not the advice was taken.
  for (std::size_t i = 0; i < store.capacity(); ++i) store.push_back(static_cast<double>(i));
  EXPECT_EQ(store.back(), static_cast<double>(store.size() - 1));
}

}  // namespace
