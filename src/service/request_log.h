// The request log "server.log": one line per request, in a folder outside the web
// root (so it is never served). Every field is escaped (control bytes, quotes and
// backslashes) and capped, so a request cannot forge or break lines; the file is set
// aside as "server.log.1" when the server starts and whenever it passes its size cap.
// Each line is one append to the file, which the system keeps whole; the server's
// threads append side by side, and only opening and setting aside the file wait for
// one another.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

// The six members of a request the log line shows.
struct LogRecord {
  std::string method;
  std::string url;
  std::string referer;
  std::string client;  // dotted IPv4
  int status = 404;
  uint32_t elapsedMs = 0;
  // What the service adds of its own after the URL (in its field, after a blank, which
  // no URL holds): how a reply that did not reach its end was cut. Empty for none.
  std::string note;
};

// `time` formatted "%m/%d/%y %H:%M:%S GMT", then client, method, status, elapsed ms,
// referer and URL (with the note after it, when there is one): '%s - "%s" - "%s" -
// %03d - %u - "%s" - "%s"' and CR LF.
std::string FormatLogLine(const LogRecord& record, int64_t time);

// A field as the log writes it: '\\', '"' and bytes below 0x20 or 0x7F escaped
// ("\\\\", "\\\"", "\\xHH"), cut to `cap` bytes with "..." after a cut.
std::string EscapeLogField(std::string_view field, size_t cap);

// Where the log goes; an empty folder writes nothing. The default cap is 16 MiB.
void SetServerLogFolder(const std::string& folder, uint64_t capBytes = 16ull << 20);
std::string ServerLogPath();
// Appends one line; a file error loses the line.
void AppendServerLog(const std::string& line);
// Starts an empty log, keeping the previous one as "server.log.1".
void DeleteServerLog();

}  // namespace cv

namespace cv {

// Where the service reports its events: syslog when it runs under systemd, standard
// error in the foreground. Ids are those of the service (0x40000001 started, ...,
// 0x4000000C one request); no sink installed means no reports.
enum class EventType { kInformation, kError };
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Report(EventType type, uint32_t id, const std::string& text) = 0;
};
void SetEventSink(EventSink* sink);
// False when no sink is installed.
bool ReportEvent(EventType type, uint32_t id, const std::string& text);

}  // namespace cv
