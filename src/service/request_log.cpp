#include "service/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace cv {
namespace {

// Lines are appended under the shared side of the lock, so the server's threads write
// side by side (each line is one append, which the system keeps whole); opening,
// setting aside and the check for a log removed from outside take it alone.
std::shared_mutex g_logLock;
std::string g_folder;
uint64_t g_cap = 16ull << 20;
// The log stays open between lines; it is opened again after it was set aside, and
// when it was removed from outside (checked every few lines).
int g_fd = -1;
// The log's size with every line under way: a line takes its room before it is
// written, so the log never passes its cap.
std::atomic<uint64_t> g_size{0};
std::atomic<unsigned> g_linesWritten{0};
constexpr unsigned kLinesPerCheck = 64;

std::string LogPathLocked() { return g_folder.empty() ? std::string() : g_folder + "/server.log"; }

void CloseLocked() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

bool OpenLocked() {
  const std::string path = LogPathLocked();
  if (path.empty()) return false;
  g_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (g_fd < 0) return false;
  struct stat st;
  g_size = ::fstat(g_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void SetAsideLocked() {
  CloseLocked();
  const std::string path = LogPathLocked();
  if (!path.empty()) ::rename(path.c_str(), (path + ".1").c_str());
}

}  // namespace

std::string EscapeLogField(std::string_view field, size_t cap) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (i >= cap) {
      out += "...";
      break;
    }
    const auto b = static_cast<unsigned char>(field[i]);
    if (b == '\\' || b == '"') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string FormatLogLine(const LogRecord& r, int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char when[64];
  std::strftime(when, sizeof when, "%m/%d/%y %H:%M:%S GMT", &tm);
  char status[16];
  std::snprintf(status, sizeof status, "%03d", r.status);
  return std::string(when) + " - \"" + EscapeLogField(r.client, 64) + "\" - \"" + EscapeLogField(r.method, 32) +
         "\" - " + status + " - " + std::to_string(r.elapsedMs) + " - \"" + EscapeLogField(r.referer, 1024) +
         "\" - \"" + EscapeLogField(r.url, 2048) + (r.note.empty() ? "" : " " + EscapeLogField(r.note, 256)) +
         "\"\r\n";
}

void SetServerLogFolder(const std::string& folder, uint64_t capBytes) {
  std::lock_guard lock(g_logLock);
  CloseLocked();
  g_folder = folder;
  while (g_folder.size() > 1 && g_folder.back() == '/') g_folder.pop_back();
  g_cap = capBytes;
}

std::string ServerLogPath() {
  std::lock_guard lock(g_logLock);
  return LogPathLocked();
}

namespace {

// Writes the line when the log is open, has room for it and is still in its place
// (looked at every few lines); false when the exclusive path has to decide.
bool AppendShared(const std::string& line) {
  std::shared_lock lock(g_logLock);
  if (g_fd < 0) return false;
  if ((g_linesWritten.fetch_add(1, std::memory_order_relaxed) + 1) % kLinesPerCheck == 0) {
    struct stat st;
    if (::fstat(g_fd, &st) != 0 || st.st_nlink == 0) return false;  // removed meanwhile
  }
  const uint64_t before = g_size.fetch_add(line.size(), std::memory_order_relaxed);
  if (before + line.size() > g_cap) {
    g_size.fetch_sub(line.size(), std::memory_order_relaxed);
    return false;
  }
  const ssize_t n = ::write(g_fd, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) g_size.fetch_sub(line.size() - (n > 0 ? n : 0), std::memory_order_relaxed);
  return true;
}

}  // namespace

void AppendServerLog(const std::string& line) {
  if (AppendShared(line)) return;
  std::lock_guard lock(g_logLock);
  if (g_fd >= 0) {
    struct stat st;
    if (::fstat(g_fd, &st) != 0 || st.st_nlink == 0) CloseLocked();  // removed meanwhile
  }
  if (g_fd < 0 && !OpenLocked()) return;
  if (g_size + line.size() > g_cap) {
    SetAsideLocked();
    if (!OpenLocked()) return;
  }
  const ssize_t n = ::write(g_fd, line.data(), line.size());
  if (n > 0) g_size += static_cast<uint64_t>(n);
}

void DeleteServerLog() {
  std::lock_guard lock(g_logLock);
  SetAsideLocked();
}

}  // namespace cv

namespace cv {
namespace {
std::atomic<EventSink*> g_sink{nullptr};
}

void SetEventSink(EventSink* sink) { g_sink = sink; }

bool ReportEvent(EventType type, uint32_t id, const std::string& text) {
  EventSink* sink = g_sink;
  if (!sink) return false;
  sink->Report(type, id, text);
  return true;
}

}  // namespace cv
