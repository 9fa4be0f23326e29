// The Debian package as `make package` builds it: what it holds, and the
// program it installs, extracted into a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/encodings.h"
#include "platform/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo {
namespace {

// Standard output of a command that must succeed.
std::string outputOf(const std::vector<std::string>& args) {
  const test::Finished run = test::runToEnd(args);
  EXPECT_EQ(run.status, 0) << args.front() << "\n" << run.err;
  return run.out;
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto number = [&](int at) {
    return (unsigned{header[at]} << 24) | (unsigned{header[at + 1]} << 16) | (unsigned{header[at + 2]} << 8) |
           unsigned{header[at + 3]};
  };
  return {number(16), number(20)};
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(QUELLBO_PACKAGE)) << "built by the package_build test";
    const test::Finished extract = test::runToEnd({"dpkg", "-x", QUELLBO_PACKAGE, root.path()});
    ASSERT_EQ(extract.status, 0) << extract.err;
  }

  std::string installed(const std::string& path) const { return root.path() + path; }

  test::TempDir root;
  test::TempDir home;
};

TEST_F(PackageTest, HoldsTheProgramItsMenuEntryIconsAndDocuments) {
  const std::string contents = outputOf({"dpkg-deb", "--contents", QUELLBO_PACKAGE});
  std::vector<std::string> files = {
      "./usr/bin/quellbo",
      "./usr/lib/quellbo/quellbo-bot.so",
      "./usr/share/applications/quellbo.desktop",
      "./usr/lib/systemd/user/quellbo-relay.service",
      "./usr/share/icons/hicolor/scalable/apps/quellbo.svg",
      "./usr/share/icons/hicolor/256x256/apps/quellbo.png",
      "./usr/share/doc/quellbo/README.md",
      "./usr/share/doc/quellbo/copyright",
  };
#ifdef QUELLBO_HAS_BROWSER
  files.push_back("./usr/bin/quellbo-browser");
#endif
  for (const auto& f : files) EXPECT_NE(contents.find(" " + f + "\n"), std::string::npos) << f << "\n" << contents;
  EXPECT_EQ(contents.find("/data/"), std::string::npos) << "no settings folder is shipped";
  EXPECT_EQ(pngSize(installed("/usr/share/icons/hicolor/256x256/apps/quellbo.png")),
            (std::pair<unsigned, unsigned>{256, 256}));

  // The package's version is the program's own.
  const std::string version = outputOf({"dpkg-deb", "--field", QUELLBO_PACKAGE, "Version"});
  EXPECT_EQ("quellbo " + version, outputOf({installed("/usr/bin/quellbo"), "--version"}));
  const std::string depends = outputOf({"dpkg-deb", "--field", QUELLBO_PACKAGE, "Depends"});
  EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << "computed from the libraries: " << depends;
  for (const char* loadedOnUse : {"libcurl4", "libsqlite3-0", "libxtst6", "qt6-image-formats-plugins"}) {
    EXPECT_NE(depends.find(loadedOnUse), std::string::npos) << depends;
  }
  EXPECT_NE(depends.find("libqt6websockets6"), std::string::npos) << "from the bot module: " << depends;
  EXPECT_EQ(outputOf({"dpkg-deb", "--field", QUELLBO_PACKAGE, "Recommends"}), "fonts-wqy-microhei\n");
}

TEST_F(PackageTest, TheMenuEntryIsValid) {
  const std::string entry = installed("/usr/share/applications/quellbo.desktop");
  const test::Finished check = test::runToEnd({"desktop-file-validate", entry});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("error"), std::string::npos) << check.out;
  std::ifstream in(entry);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The UTF-8 of "Name=Quellbo转链工具".
  for (const std::string line : {"Name=Quellbo\xE8\xBD\xAC\xE9\x93\xBE\xE5\xB7\xA5\xE5\x85\xB7\n", "Exec=quellbo\n",
                                 "Icon=quellbo\n", "Categories=Network;Utility;\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(PackageTest, TheRelaysUserUnitRunsTheCommandAndRestartsItAfterAFailure) {
  std::ifstream in(installed("/usr/lib/systemd/user/quellbo-relay.service"));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const std::string line :
       {"[Service]\n", "ExecStart=/usr/bin/quellbo relay\n", "Restart=on-failure\n", "WantedBy=default.target\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // What it starts runs without a display, and says why it cannot relay yet.
  const test::Finished relay =
      test::runToEnd({installed("/usr/bin/quellbo"), "relay"},
                     {.input = "", .env = {"HOME=" + home.path(), "XDG_CONFIG_HOME", "DISPLAY"}});
  EXPECT_EQ(relay.status, 2) << relay.err;
  // The UTF-8 of "没有配置来源".
  EXPECT_NE(relay.err.find("\xE6\xB2\xA1\xE6\x9C\x89\xE9\x85\x8D\xE7\xBD\xAE\xE6\x9D\xA5\xE6\xBA\x90"),
            std::string::npos)
      << relay.err;
}

// The installed command reads the user's config folder, wherever the
// program lies, and nothing beside it.
TEST_F(PackageTest, TheInstalledCommandReadsTheUsersConfigFolder) {
  test::StandinServer server;
  ASSERT_TRUE(server.running());
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string folder;
  };
  test::TempDir configHome;
  const Case cases[] = {
      {"default", {"HOME=" + home.path(), "XDG_CONFIG_HOME"}, home.file(".config/quellbo")},
      {"XDG_CONFIG_HOME", {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + configHome.path()}, configHome.file("quellbo")},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.folder);
    platform::writeIniValue(platform::fromUtf8(c.folder + "/setsoft.ini"), "服务", "转链接口", Text(server.baseUrl()));
    platform::writeIniValue(platform::fromUtf8(c.folder + "/setsoft.ini"), "编辑框", "编辑框3", Text(c.name));
    std::vector<std::string> env = c.env;
    env.push_back("DISPLAY");
    const test::Finished run =
        test::runToEnd({installed("/usr/bin/quellbo"), "convert"}, {.input = "\xE5\xA5\xBD \xEF\xBF\xA5"
                                                                             "Ab3dEf5hIj7\xEF\xBF\xA5",
                                                                    .env = env});
    EXPECT_NE(server.requestsJson().find(std::string("appkey=") + c.name), std::string::npos) << c.name << run.err;
    std::filesystem::remove_all(c.folder);
  }
  EXPECT_FALSE(std::filesystem::exists(installed("/usr/bin/data")));
}

// Opened from the package and closed by the user, the program keeps its
// settings in ~/.config/quellbo/, private, and clears what a killed save left.
TEST_F(PackageTest, TheWindowKeepsItsSettingsInTheUsersConfigFolder) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  const std::string folder = home.file(".config/quellbo");
  std::filesystem::create_directories(folder);
  {
    std::ofstream leftover(folder + "/setsoft.ini.tmp-a1B2c3");
    leftover << "appkey";
  }
  test::ChildProcess program({"/usr/bin/env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.path(),
                              "XDG_RUNTIME_DIR=" + home.path(), installed("/usr/bin/quellbo")},
                             "", -1, true);
  ASSERT_TRUE(program.started());
  const std::string pid = std::to_string(program.pid());
  const test::Finished search =
      test::runToEnd({"xdotool", "search", "--sync", "--onlyvisible", "--pid", pid, "--name", "Quellbo"},
                     {.input = "", .env = {}, .limitMs = 20000});
  ASSERT_EQ(search.status, 0) << "no window appeared";
  std::string window = search.out.substr(0, search.out.find('\n'));
  test::runToEnd({"xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"});
  EXPECT_EQ(program.waitForExit(15000), 0);

  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/setsoft.ini"));
  EXPECT_EQ(modeOf(folder + "/setsoft.ini"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/setsoft.ini.tmp-a1B2c3"));
  EXPECT_FALSE(std::filesystem::exists(installed("/usr/bin/data")));
}

}  // namespace
}  // namespace quellbo
