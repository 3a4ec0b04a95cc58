/*
 * Tests the two file writers: AtomicFileWriter, which replaces a file only on success, and
 * FileAppender, which adds to an existing file only when committed. FileSizeLimit caps the file
 * size for its scope so writes can be made to fail partway, and EntriesIn counts what is left in
 * the folder to catch stray temporary files.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_size_limit.h"
#include "temp_folder.h"

namespace ravel {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteFile;

// Counts only the folder's direct entries, not those in subfolders.
std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Writing 16 bytes under a 4-byte limit fails, and the error names the target. Once the writer is
// destroyed, the old text is intact and the folder again holds only a.txt.
TEST(AtomicFileWriter, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteFile(dir / "a.txt", "old");
  {
    FileSizeLimit limit(4);
    AtomicFileWriter out(dir / "a.txt");
    ASSERT_TRUE(out.Open());
    EXPECT_FALSE(out.Write("longer than four", 16));
    EXPECT_NE(out.error().find("a.txt"), std::string::npos) << out.error();
  }
  EXPECT_EQ(ReadText(dir / "a.txt"), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// An empty file counts as ending its line, and so does one ending in "\r\n", while "a" does not.
// After Commit the new text follows the old unchanged.
TEST(FileAppender, AppendsAndTellsWhetherTheOldContentEndedItsLine) {
  struct Case {
    const char* old;
    bool endsWithLineFeed;
  } cases[] = {{"", true}, {"a\r\n", true}, {"a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    TempFolder dir;
    WriteFile(dir / "log.txt", c.old);
    FileAppender out(dir / "log.txt");
    ASSERT_TRUE(out.Open()) << out.error();
    EXPECT_EQ(out.EndsWithLineFeed(), c.endsWithLineFeed);
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadText(dir / "log.txt"), std::string(c.old) + "new");
  }
}

// A missing target fails to open, reports missing(), and is not created. A folder also fails to
// open, but is not reported as missing, and its error names the path.
TEST(FileAppender, RefusesAMissingFileAndAFolder) {
  TempFolder dir;
  fs::create_directory(dir / "folder.log");
  FileAppender missing(dir / "missing.log");
  EXPECT_FALSE(missing.Open());
  EXPECT_TRUE(missing.missing());
  FileAppender folder(dir / "folder.log");
  EXPECT_FALSE(folder.Open());
  EXPECT_FALSE(folder.missing());
  EXPECT_NE(folder.error().find("folder.log"), std::string::npos) << folder.error();
  EXPECT_FALSE(fs::exists(dir / "missing.log"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.log"));
}

// An appender destroyed without Commit drops what it wrote.
TEST(FileAppender, AnAppendNotCommittedOrFailedHalfWayLeavesTheOldContent) {
  TempFolder dir;
  WriteFile(dir / "log.txt", "kept\r\n");
  {
    FileAppender out(dir / "log.txt");
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.Write("dropped", 7));
  }
  EXPECT_EQ(ReadText(dir / "log.txt"), "kept\r\n");
  {
    // The old 6 bytes plus 26 new ones pass the 10-byte limit, so the write fails and the file
    // keeps its old text.
    FileSizeLimit limit(10);
    FileAppender out(dir / "log.txt");
    ASSERT_TRUE(out.Open());
    EXPECT_FALSE(out.Write("more than the limit allows", 26));
  }
  EXPECT_EQ(ReadText(dir / "log.txt"), "kept\r\n");
}

}  // namespace
}  // namespace ravel
