#include "common/date_greeting.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/scratch_folder.h"

namespace {

// What the greeting writes to a file unit on the given day.
std::string greeting_on(int month, int day) {
  const scratch::ScratchFolder folder("date_greeting_test");
  if (!folder.ok()) return "no scratch folder";
  const std::string path = folder.file("out.dat");
  Unit unit;
  if (!open_output_file(unit, path)) return "open failed";
  write_date_greeting(unit, month, day);
  close_unit(unit);
  std::ifstream in(path, std::ios::binary);
  std::string written(std::istreambuf_iterator<char>(in), {});
  return written;
}

TEST(DateGreeting, OnlyOnChristmasDay) {
  // An empty record, the greeting, an empty record.
  EXPECT_EQ(greeting_on(12, 25), "\r\n Merry Christmas\r\n\r\n");
  EXPECT_EQ(greeting_on(12, 24), "");
  EXPECT_EQ(greeting_on(12, 26), "");
  EXPECT_EQ(greeting_on(1, 25), "");
  EXPECT_EQ(greeting_on(11, 25), "");
}

}  // namespace
