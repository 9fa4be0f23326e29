/*
 * Checks the file helpers: existence and type queries, whole-file reads, atomic writes that keep
 * owner-only files private, removal of temporaries left by a killed write, an exclusive FileLock,
 * and the user config and run directories. Each test works in its own TempDir. The helpers under
 * test take Text paths built with joinPath, while the TempDir's own file, read and write calls
 * check the results. ScopedEnv sets XDG_CONFIG_HOME and HOME for each case and puts them back.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/encodings.h"
#include "tests/support/temp_dir.h"

namespace quellbo::platform {
namespace {

TEST(FilesTest, ChineseFileNamesAreFoundWhateverTheLocale) {
  test::TempDir dir;
  const Text name = "【群消息】【123456】.txt";
  const Text path = joinPath(dir.text(), name);
  EXPECT_FALSE(fileExists(path));
  // readFileText returns only what comes before the 0x1A byte; the tail after it is not returned.
  EXPECT_TRUE(writeFileAtomically(path, "1】hello\x1A tail", false));
  EXPECT_TRUE(fileExists(path));
  EXPECT_TRUE(isRegularFile(path));
  EXPECT_EQ(readFileText(path), "1】hello");
  EXPECT_TRUE(deleteFile(path));
  EXPECT_FALSE(fileExists(path));
  // Reading a missing file gives "" rather than an error.
  EXPECT_EQ(readFileText(path), "");
}

TEST(FilesTest, FoldersAreNeverDeletedOrReadAsFiles) {
  test::TempDir dir;
  const Text folder = joinPath(dir.text(), "a/b/c");
  EXPECT_TRUE(createDirectories(folder));
  EXPECT_TRUE(isExistingDirectory(folder));
  // fileExists is true for a folder too. Only isRegularFile tells the two apart, and deleteFile
  // and readFileText refuse folders.
  EXPECT_TRUE(fileExists(folder));
  EXPECT_FALSE(isRegularFile(folder));
  EXPECT_FALSE(deleteFile(folder));
  EXPECT_TRUE(isExistingDirectory(folder));
  EXPECT_EQ(readFileText(folder), "");
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(FilesTest, AtomicWritesReplaceWholeAndMakeOwnerOnlyFilesPrivate) {
  test::TempDir dir;
  const Text path = joinPath(dir.text(), "setsoft.ini");
  // With true the file is owner-only and saved with mode 0600.
  EXPECT_TRUE(writeFileAtomically(path, "first", true));
  EXPECT_EQ(modeOf(dir.file("setsoft.ini")), 0600u);
  // A file someone made readable to others is private again after a save.
  ASSERT_EQ(::chmod(dir.file("setsoft.ini").c_str(), 0644), 0);
  EXPECT_TRUE(writeFileAtomically(path, "second", true));
  EXPECT_EQ(dir.read("setsoft.ini"), "second");
  EXPECT_EQ(modeOf(dir.file("setsoft.ini")), 0600u);
  // Other files keep the mode they have.
  const Text other = joinPath(dir.text(), "other.txt");
  // With false, a file that already exists keeps its mode across the replace.
  EXPECT_TRUE(writeFileAtomically(other, "a", false));
  ASSERT_EQ(::chmod(dir.file("other.txt").c_str(), 0640), 0);
  EXPECT_TRUE(writeFileAtomically(other, "b", false));
  EXPECT_EQ(modeOf(dir.file("other.txt")), 0640u);
  // The write fails when the parent folder is missing; no folder is created for it.
  EXPECT_FALSE(writeFileAtomically(joinPath(dir.text(), "missing/x.ini"), "x", true));
}

TEST(FilesTest, TemporaryFilesLeftByAKilledWriteAreRemoved) {
  test::TempDir dir;
  dir.write("setsoft.ini", "kept");
  dir.write("setsoft.ini.tmp-a1B2c3", "appkey=secret");
  dir.write("setsoft.ini.tmp-Zz9yY8", "");
  // Names that only look alike stay.
  dir.write("setsoft.ini.tmp-short", "kept");
  dir.write("other.ini.tmp-a1B2c3", "kept");
  ASSERT_TRUE(createDirectories(joinPath(dir.text(), "setsoft.ini.tmp-folder")));
  // Only regular files named "setsoft.ini.tmp-" plus six letters or digits are removed, so the
  // count is 2; an empty one goes too. "short" has five characters and "folder" is a directory, so
  // both stay. A file with another base name also stays.
  EXPECT_EQ(removeLeftoverTemporaryFiles(joinPath(dir.text(), "setsoft.ini")), 2);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.ini.tmp-a1B2c3", "setsoft.ini", "setsoft.ini.tmp-folder",
                                             "setsoft.ini.tmp-short"}));
  // A folder that does not exist gives 0 instead of an error.
  EXPECT_EQ(removeLeftoverTemporaryFiles(joinPath(dir.text(), "missing/setsoft.ini")), 0);
}

// Sets an environment variable for the lifetime of the object; nullptr unsets it.
class ScopedEnv {
 public:
  // m_old is filled only if the variable was set, so the destructor can tell "unset" from "empty".
  // m_name keeps the pointer, so the name must outlive the object; string literals do here.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(FilesTest, AFileLockHasOneHolderAtATime) {
  test::TempDir dir;
  const Text path = dir.fileText("中文.lock");
  {
    const FileLock first(path);
    ASSERT_TRUE(first.held()) << first.error();
    // Even inside one process, a second lock on a held path is refused and reports inUse. Leaving
    // the block destroys both locks, which frees the path.
    const FileLock second(path);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.inUse());
  }
  const FileLock again(path);
  EXPECT_TRUE(again.held()) << "free once its holder went";

  // A path that cannot be opened gives a lock that is not held and not in use, with an error text.
  // This lets a caller tell a failure apart from contention.
  const FileLock nowhere(dir.fileText("no-such-folder/x.lock"));
  EXPECT_FALSE(nowhere.held());
  EXPECT_FALSE(nowhere.inUse());
  EXPECT_FALSE(nowhere.error().empty());
}

TEST(FilesTest, TheUserConfigFolderFollowsXdgConfigHome) {
  // The environment holds native (UTF-8) names: "/tmp/配置" below.
  const std::string chinese = "/tmp/\xE9\x85\x8D\xE7\xBD\xAE";
  struct Case {
    const char* configHome;
    const char* home;
    std::string expected;
  };
  // XDG_CONFIG_HOME counts only when it holds an absolute path. If it is unset, empty or relative,
  // the result falls back to $HOME/.config.
  const Case cases[] = {
      {chinese.c_str(), "/home/u", chinese},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/dir", "/home/u", "/home/u/.config"},
  };
  for (const auto& c : cases) {
    ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(toUtf8(userConfigDirectory()), c.expected) << (c.configHome ? c.configHome : "unset");
  }
}

TEST(FilesTest, RunDirectoryIsTheExecutablesFolder) {
  const Text dir = runDirectory();
  EXPECT_TRUE(isExistingDirectory(dir));
  // The folder has no trailing '/'.
  EXPECT_NE(dir.back(), '/');
}

}  // namespace
}  // namespace quellbo::platform
