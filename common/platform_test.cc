#include "common/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path().string();
  }

  // Makes a file (and its directories) under the temporary directory.
  void make(const std::string& relative, const std::string& content = "x") const {
    fs::path p = fs::path(dir_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string at(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string content(const std::string& relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  scratch::ScratchFolder folder_{"platform_test"};
  std::string dir_;
};

// Runs a block in another working directory and comes back.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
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
  EXPECT_EQ(resolve_name(at("data.SYS")), at("DATA.sys"));

  make("Dir/a.txt");
  make("dir/b.txt");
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
  EXPECT_EQ(file_exists(at(std::string("sur\0vey.SYS", 11))), Existence::failed);
  EXPECT_EQ(file_exists(at(std::string(5000, 'A'))), Existence::failed);  // ENAMETOOLONG
}

TEST_F(PlatformTest, OpenForReadingFindsRegularFilesAndDevices) {
  make("notes.cmd", "USE X\n");
  for (bool binary : {true, false}) {
    std::FILE* f = open_for_reading(at("NOTES.CMD"), binary);
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 6u);
    EXPECT_STREQ(buffer, "USE X\n");
    std::fclose(f);
  }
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

TEST_F(PlatformTest, CreateReplacesTheFileFoundIgnoringCase) {
  make("results.DAT", "old content");
  std::FILE* f = create_or_replace(at("RESULTS.DAT"));
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(content("results.DAT"), "new");
  EXPECT_FALSE(fs::exists(at("RESULTS.DAT")) && content("RESULTS.DAT") != "new");

  make("Out/keep.txt");
  f = create_or_replace(at("OUT/NEW.SYS"));
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(at("Out/NEW.SYS")));

  EXPECT_EQ(create_or_replace(at("NODIR/NEW.SYS")), nullptr);
  EXPECT_EQ(create_or_replace(at("Out")), nullptr);  // a directory
  EXPECT_EQ(create_or_replace(""), nullptr);
}

TEST_F(PlatformTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  // Neither open may wait: no process ever opens the other end.
  ASSERT_EQ(::mkfifo(at("pipe.SYS").c_str(), 0600), 0);
  EXPECT_EQ(open_for_reading(at("pipe.SYS"), true), nullptr);
  EXPECT_EQ(open_for_reading(at("PIPE.SYS"), false), nullptr);
  EXPECT_EQ(create_or_replace(at("pipe.SYS")), nullptr);
  EXPECT_TRUE(fs::is_fifo(at("pipe.SYS"))) << "left as it was";
}

}  // namespace
