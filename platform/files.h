#pragma once

#include "platform/text.h"

namespace quellbo::platform {

// Paths are Text; each call converts them to the platform's file names.

// The executable's folder, no trailing separator.
Text runDirectory();
// dir, the platform's separator, name.
Text joinPath(const Text& dir, const Text& name);
// An existing file or folder.
bool fileExists(const Text& path);
bool isExistingDirectory(const Text& path);
bool isRegularFile(const Text& path);
// Creates every missing folder of path; true when the folder exists afterwards.
bool createDirectories(const Text& path);
// Deletes one file; never a folder.
bool deleteFile(const Text& path);
bool renameFile(const Text& from, const Text& to);
// The whole file cut at the first 0x00 or 0x1A byte; "" when it cannot be read.
Text readFileText(const Text& path);
// Raw file content; false when it cannot be read.
bool readFileBytes(const Text& path, std::string& content);
// Writes content to a temporary file beside path and renames it into place,
// so a crash or a full disk never leaves path half written. ownerOnly makes
// the file readable by its owner alone, whatever mode it had; otherwise an
// existing file keeps its mode.
bool writeFileAtomically(const Text& path, const std::string& content, bool ownerOnly);
// What restrictToOwner does when the file is missing.
enum class IfMissing { Create, Leave };
// Makes the file readable and writable by its owner alone. IfMissing::Create
// makes a missing one empty and so from the start, for a library that then
// opens it; Leave leaves a missing one missing. False when it failed.
bool restrictToOwner(const Text& path, IfMissing ifMissing);
// Deletes the temporary files a write of path left behind when the program
// was killed during it; returns how many went.
int removeLeftoverTemporaryFiles(const Text& path);
// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config (the
// roaming application data folder on Windows).
Text userConfigDirectory();
// The folder of the system's trusted certificates, as the TLS library takes
// it; nullptr where the system keeps them elsewhere than in a folder.
const char* systemCertificateFolder();

// An exclusive lock on a file (created when missing), held until the object
// goes; the system releases it when the process dies.
class FileLock {
 public:
  explicit FileLock(const Text& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return m_fd >= 0; }
  // Not held because another holds it, rather than for error().
  bool inUse() const { return m_inUse; }
  const Text& error() const { return m_error; }

 private:
  int m_fd = -1;
  bool m_inUse = false;
  Text m_error;
};

}  // namespace quellbo::platform
