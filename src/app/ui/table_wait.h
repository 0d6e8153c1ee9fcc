// The main window's wait for a table that another holder keeps (another program, or
// an operation of this one on another thread). The window's thread does not block
// on it: after a short grace the window shows the busy cursor and a status line,
// keeps drawing itself and takes no input; after a while a question offers to wait
// again or to give up, and the open that was waiting then fails and says so. Only the
// window's thread waits here; every other thread waits for its tables as before.
#pragma once
#include <wx/event.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class wxFrame;

namespace cv {

class TableWaitOnScreen {
 public:
  // Installs itself as the tables' waiter for as long as it lives.
  explicit TableWaitOnScreen(wxFrame* frame);
  ~TableWaitOnScreen();
  TableWaitOnScreen(const TableWaitOnScreen&) = delete;
  TableWaitOnScreen& operator=(const TableWaitOnScreen&) = delete;

  // How long the window waits before it asks (5 s; tests shorten it).
  static void SetPatience(std::chrono::milliseconds patience);

 private:
  std::optional<bool> Wait(const std::string& table, const std::function<bool(uint32_t)>& tryLock);

  wxFrame* frame_;
  bool waiting_ = false;
  bool gaveUp_ = false;
};

}  // namespace cv
