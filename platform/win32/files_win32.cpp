#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/win32/native_name_win32.h"

namespace quellbo::platform {

namespace {

// What follows the file's name in a temporary file: this and six hex digits.
constexpr const wchar_t* kTemporaryInfix = L".tmp-";
constexpr std::size_t kTemporaryDigits = 6;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

DWORD attributesOf(const Text& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(nativeName(path).c_str());
}

// The folder part of a path, with its separator; "" for a bare name.
std::wstring folderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool writeAll(HANDLE file, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

Text runDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::wstring folder = folderOf(buffer);
  if (folder.empty()) return ".";
  return fromNativeName(folder.substr(0, folder.size() - 1));
}

Text joinPath(const Text& dir, const Text& name) {
  // Looked at in wide characters: a GBK byte pair may end in a backslash.
  const std::wstring native = nativeName(dir);
  if (native.empty() || isSeparator(native.back())) return dir + name;
  return dir + "\\" + name;
}

bool fileExists(const Text& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool isExistingDirectory(const Text& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isRegularFile(const Text& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool createDirectories(const Text& path) {
  if (path.empty()) return false;
  const std::wstring native = nativeName(path);
  // Each prefix in turn; a drive or a share cannot be created and need not
  // be, so only the end result counts.
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i != native.size() && !isSeparator(native[i])) continue;
    CreateDirectoryW(native.substr(0, i).c_str(), nullptr);
  }
  return isExistingDirectory(path);
}

bool deleteFile(const Text& path) {
  if (path.empty() || isExistingDirectory(path)) return false;
  return DeleteFileW(nativeName(path).c_str()) != 0;
}

bool renameFile(const Text& from, const Text& to) {
  if (from.empty() || to.empty()) return false;
  return MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool readFileBytes(const Text& path, std::string& content) {
  content.clear();
  if (!isRegularFile(path)) return false;
  const HANDLE file =
      CreateFileW(nativeName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) ok = false;
    if (!ok || n == 0) break;
    content.append(buffer, n);
  }
  CloseHandle(file);
  if (!ok) content.clear();
  return ok;
}

bool writeFileAtomically(const Text& path, const std::string& content, bool ownerOnly) {
  // Owner-only needs the file's access list set, which a port adds here
  // (SetSecurityInfo with a list naming the owner alone); until then such a
  // write fails rather than leave the file readable by others.
  if (path.empty() || ownerOnly) return false;
  const std::wstring native = nativeName(path);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t digits[kTemporaryDigits + 1] = {};
    const unsigned long long seed = GetTickCount64() + GetCurrentProcessId() * 7919ull + attempt * 104729ull;
    for (std::size_t i = 0; i < kTemporaryDigits; ++i) digits[i] = L"0123456789abcdef"[(seed >> (4 * i)) & 15];
    temporary = native + kTemporaryInfix + digits;
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = writeAll(file, content) && FlushFileBuffers(file);
  const bool closed = CloseHandle(file) != 0;
  if (!written || !closed ||
      !MoveFileExW(temporary.c_str(), native.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool restrictToOwner(const Text& path, IfMissing ifMissing) {
  // Nothing to restrict; otherwise the access list is a port's to set, as
  // in writeFileAtomically, and until then this fails.
  return !path.empty() && ifMissing == IfMissing::Leave && !fileExists(path);
}

int removeLeftoverTemporaryFiles(const Text& path) {
  const std::wstring native = nativeName(path);
  const std::wstring folder = folderOf(native);
  const std::wstring prefix = native.substr(folder.size()) + kTemporaryInfix;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((native + kTemporaryInfix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() != prefix.size() + kTemporaryDigits || name.compare(0, prefix.size(), prefix) != 0) continue;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    if (DeleteFileW((folder + name).c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

Text userConfigDirectory() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData != nullptr && appData[0] != L'\0') return fromNativeName(appData);
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  if (profile != nullptr && profile[0] != L'\0') return joinPath(fromNativeName(profile), "AppData\\Roaming");
  return ".";
}

// Trusted certificates live in the system's certificate store, which a TLS
// library built for this system reads itself; there is no folder to name.
const char* systemCertificateFolder() { return nullptr; }

FileLock::FileLock(const Text& path) {
  // Opened with no sharing, the file is the lock: nobody else can open it
  // while it is held, and the system closes it when the process dies.
  int fd = -1;
  const errno_t error = _wsopen_s(&fd, nativeName(path).c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                  _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (error != 0) {
    m_inUse = error == EACCES && fileExists(path);
    m_error = fromUtf8(std::strerror(error));
    return;
  }
  m_fd = fd;
}

FileLock::~FileLock() {
  if (m_fd >= 0) _close(m_fd);
}

}  // namespace quellbo::platform
