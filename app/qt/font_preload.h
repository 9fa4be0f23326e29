#pragma once

#include <thread>

namespace quellbo::platform {

// Reads the system's font configuration on a thread of its own while the
// display connection is set up, so that the toolkit's first font lookup finds
// it ready instead of parsing it on the way to the first window.
class FontPreload {
 public:
  FontPreload();
  ~FontPreload() { wait(); }
  FontPreload(const FontPreload&) = delete;
  FontPreload& operator=(const FontPreload&) = delete;

  // Returns once the configuration is read; call before the first font is used.
  void wait() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::thread m_thread;
};

}  // namespace quellbo::platform
