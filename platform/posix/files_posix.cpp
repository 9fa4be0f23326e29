#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/encodings.h"
#include "platform/files.h"

namespace quellbo::platform {

namespace {

std::string nativePath(const Text& path) { return platform::toUtf8(path); }

bool statPath(const Text& path, struct stat& info) { return ::stat(nativePath(path).c_str(), &info) == 0; }

// What mkstemp fills in after the file's name.
constexpr const char* kTemporarySuffix = ".tmp-XXXXXX";

bool writeAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Text runDirectory() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return ".";
  std::string exe(buffer, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  exe.resize(slash == 0 ? 1 : slash);
  return platform::fromUtf8(exe);
}

Text joinPath(const Text& dir, const Text& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool fileExists(const Text& path) {
  struct stat info {};
  return !path.empty() && statPath(path, info);
}

bool isExistingDirectory(const Text& path) {
  struct stat info {};
  return !path.empty() && statPath(path, info) && S_ISDIR(info.st_mode);
}

bool isRegularFile(const Text& path) {
  struct stat info {};
  return !path.empty() && statPath(path, info) && S_ISREG(info.st_mode);
}

bool createDirectories(const Text& path) {
  if (path.empty()) return false;
  const std::string native = nativePath(path);
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i != native.size() && native[i] != '/') continue;
    const std::string prefix = native.substr(0, i);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return isExistingDirectory(path);
}

bool deleteFile(const Text& path) {
  if (path.empty() || isExistingDirectory(path)) return false;
  return ::unlink(nativePath(path).c_str()) == 0;
}

bool renameFile(const Text& from, const Text& to) {
  return !from.empty() && !to.empty() && ::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool readFileBytes(const Text& path, std::string& content) {
  content.clear();
  if (!isRegularFile(path)) return false;
  const int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) content.clear();
  return ok;
}

bool writeFileAtomically(const Text& path, const std::string& content, bool ownerOnly) {
  if (path.empty()) return false;
  const std::string native = nativePath(path);
  // mkstemp creates the file 0600, so the content is never readable by
  // others, not even for a moment.
  std::string temporary = native + kTemporarySuffix;
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  struct stat existing {};
  mode_t mode = 0600;
  if (!ownerOnly) mode = ::stat(native.c_str(), &existing) == 0 ? existing.st_mode & 0777 : 0644;
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), native.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool restrictToOwner(const Text& path, IfMissing ifMissing) {
  if (path.empty()) return false;
  const std::string native = nativePath(path);
  if (ifMissing == IfMissing::Create) {
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return ::close(fd) == 0;
    if (errno != EEXIST) return false;
  }
  if (::chmod(native.c_str(), 0600) == 0) return true;
  return errno == ENOENT && ifMissing == IfMissing::Leave;
}

int removeLeftoverTemporaryFiles(const Text& path) {
  const std::string native = nativePath(path);
  const auto slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
  const std::string suffix = kTemporarySuffix;
  // "name.tmp-" and the six characters mkstemp chose.
  const std::string prefix = native.substr(slash + 1) + suffix.substr(0, suffix.size() - 6);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0) continue;
    const std::string file = folder + "/" + name;
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Text userConfigDirectory() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return platform::fromUtf8(configHome);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  return joinPath(platform::fromUtf8(home), ".config");
}

const char* systemCertificateFolder() { return "/etc/ssl/certs"; }

FileLock::FileLock(const Text& path) {
  // Close-on-exec: a child the program starts must not keep it.
  const int fd = ::open(nativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_error = fromUtf8(std::strerror(errno));
    return;
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    m_inUse = errno == EWOULDBLOCK;
    m_error = fromUtf8(std::strerror(errno));
    ::close(fd);
    return;
  }
  m_fd = fd;
}

FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace quellbo::platform
