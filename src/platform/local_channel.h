// The local channel between the programs of the suite on one desktop: the main
// program, a second start of it and the agent. Each program that listens owns an
// endpoint, a Unix-domain socket named after its window class ("Clipvane Options",
// "Clipvane Agent") in a folder only the user can enter ($XDG_RUNTIME_DIR/Clipvane/,
// mode 0700). A sender connects, writes one message and reads one answer: a RESULT,
// whose text answers a message that asks for one (FOLDER).
//
// A message is typed and length-prefixed: a 4-byte length of what follows, then the
// kind (2 bytes), 2 reserved bytes, two 64-bit words and an optional text, all
// little-endian. Messages above kMaxChannelMessage bytes, of an unknown kind or with
// a short header are refused and their connection is closed. Both ends check that the
// other is a process of the same user (SO_PEERCRED); a listener can be given another
// check (tests stand in a peer of a foreign user that way).
//
// An OPEN is served only while its sender still waits for the answer: one whose sender
// has gone before it was read (the sender opens the file itself then) is dropped.
//
// Only one process may listen on an endpoint: the listener holds the endpoint's
// instance lock (an flock on "<name>.lock" beside the socket) for its whole life, so
// a stale socket left by a process that died can be removed safely.
#pragma once
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace cv {

// The endpoints of the suite.
inline constexpr const char* kMainEndpoint = "Clipvane Options";
inline constexpr const char* kAgentEndpoint = "Clipvane Agent";

inline constexpr size_t kMaxChannelMessage = 16 * 1024;
inline constexpr size_t kChannelHeaderBytes = 4 + 2 + 2 + 8 + 8;

enum class ChannelKind : uint16_t {
  kDogo = 1,            // start a download run: w 0 by the schedule (unattended), 1 by the user
  kAbout = 2,           // show the about box
  kIcon = 3,            // tray callback: l the mouse message (0x203 double click brings the main window forward)
  kSetState = 4,        // agent state: l 0 state in w, 1 animation frame (w the frame index), 2 a run has ended
  kConnectionDone = 5,  // a download run has ended: w its result code
  kQuit = 6,            // end the program
  kCommand = 7,         // a menu command: w its number
  kOpen = 8,            // import the file whose absolute path is the text
  kClose = 9,           // close the main window
  kResult = 10,         // the answer to a message: w the result (a text where the message asks for one)
  kFolder = 11,         // which data folder the main program uses: answered with w 1 and the folder as text
};
// The mouse message of a double click on the agent's tray icon (ICON's l).
inline constexpr int64_t kTrayDoubleClick = 0x203;
// Menu commands that travel as COMMAND: the agent's menu asks the main program for its
// options, about box and quit; the main program's today's news asks the agent for a run.
inline constexpr int64_t kCommandOptions = 32776;
inline constexpr int64_t kCommandAbout = 40007;
inline constexpr int64_t kCommandQuit = 32777;
inline constexpr int64_t kCommandTodaysNews = 40004;

bool IsKnownChannelKind(uint16_t kind);
const char* ChannelKindName(ChannelKind kind);

struct ChannelMessage {
  ChannelKind kind = ChannelKind::kResult;
  int64_t w = 0;
  int64_t l = 0;
  std::string text;
};

std::string EncodeChannelMessage(const ChannelMessage& message);

enum class DecodeStatus { kComplete, kNeedMore, kInvalid, kTooLarge };
// Decodes one message from the front of `bytes`; `used` receives its size when
// complete. kTooLarge as soon as the length prefix says so, before the rest arrives.
DecodeStatus DecodeChannelMessage(std::string_view bytes, ChannelMessage& out, size_t& used);

// $XDG_RUNTIME_DIR/Clipvane/ (or /tmp/clipvane-<uid>/ without a usable runtime folder),
// created with mode 0700; empty (and `error` set) when the folder exists but is not a
// folder of this user that only this user can enter.
std::string ChannelFolder(std::string* error = nullptr);
// Socket and lock paths of an endpoint.
std::string EndpointSocketPath(const std::string& endpoint);
std::string EndpointLockPath(const std::string& endpoint);

// The instance lock of an endpoint: held by the process that listens on it.
class InstanceLock {
 public:
  // Null when another process holds it (or the folder is unusable: `error` says so).
  static std::unique_ptr<InstanceLock> TryAcquire(const std::string& lockPath, std::string* error = nullptr);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// Decides whether a connected peer may talk to this endpoint.
using PeerCheck = std::function<bool(const ucred& peer)>;
// The same user as this process.
bool SameUserPeer(const ucred& peer);

// The answer to one message: its number and, for a message that asks for one, a text.
// Call once, from any thread. Calls after the server has stopped, or for a sender that
// has gone, are ignored.
class ChannelReply {
 public:
  using Answer = std::function<void(int64_t result, std::string text)>;
  ChannelReply() = default;
  // Any function of the number and the text is a reply; a call without a text gives it
  // an empty one.
  template <typename F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, ChannelReply> &&
                                             std::is_invocable_v<F&, int64_t, std::string>,
                                         int> = 0>
  ChannelReply(F answer) : answer_(std::move(answer)) {}  // NOLINT: implicit on purpose
  void operator()(int64_t result, std::string text = {}) const {
    if (answer_) answer_(result, std::move(text));
  }
  explicit operator bool() const { return static_cast<bool>(answer_); }

 private:
  Answer answer_;
};

class ChannelServer {
 public:
  using Reply = ChannelReply;
  // Runs on the server's own thread for every accepted message.
  using Handler = std::function<void(const ChannelMessage& message, Reply reply)>;

  // Listens on `socketPath` (an older socket file there is removed: the caller holds
  // the endpoint's instance lock). Null, with `error`, when it cannot.
  static std::unique_ptr<ChannelServer> Start(const std::string& socketPath, Handler handler,
                                              PeerCheck check = SameUserPeer, std::string* error = nullptr);
  // Stops listening, drops the connections and removes the socket file.
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Messages refused so far (foreign peer, malformed, too large); for tests and logs.
  int RefusedCount() const;

  struct State;

 private:
  explicit ChannelServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Sends `message` to the endpoint at `socketPath` and waits at most `timeout` for its
// answer. Nothing (and `error`) when nobody listens, the listener is not this user's,
// or no answer came.
std::optional<int64_t> SendChannelMessage(const std::string& socketPath, const ChannelMessage& message,
                                          std::chrono::milliseconds timeout, std::string* error = nullptr);
// The same, with the whole answer (its number in w, its text).
std::optional<ChannelMessage> AskChannel(const std::string& socketPath, const ChannelMessage& message,
                                         std::chrono::milliseconds timeout, std::string* error = nullptr);
// Sends without waiting for the answer; true when the message was written.
bool PostChannelMessage(const std::string& socketPath, const ChannelMessage& message,
                        std::string* error = nullptr);
// True when a process of this user listens on the endpoint.
bool EndpointAnswers(const std::string& socketPath);
// True when `error` of a send says that nobody listens on the endpoint (no process has
// it open), as against a listener that is not this user's or a failed write.
bool NobodyListens(const std::string& error);
// True when `error` of a send says that the listener closed the connection without an
// answer (it refuses a message it does not know, such as a kind newer than itself).
bool ClosedWithoutAnswer(const std::string& error);

}  // namespace cv
