// Blocking TCP client sockets with optional TLS, the reading layer of the HTTP stack
// and the process-wide cancel.
//
// Every wait has a time-out and looks at the cancel flag g_HTTPCancel; CancelAll
// sets the flag and shuts every registered socket down, which wakes the threads
// blocked on them at once. Only the thread that owns a socket closes it and frees
// its TLS objects. TLS always verifies the peer (system trust store plus an
// optional extra CA file, host name or IP address check, SNI, TLS 1.2 or later);
// the next connection to the same name and port resumes the verified session
// instead of a full handshake.
// Failures of a step raise CBlockingSocketException with the step's name and a
// Windows Sockets style error number, which the HTTP stack maps to its result codes.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace cv {

// Non-zero: every request stops at its next step.
extern std::atomic<int> g_HTTPCancel;

// Error numbers of the socket layer (Windows Sockets numbering, which callers test).
enum SocketError : int {
  kErrNone = 0,
  kErrTooManyFiles = 10024,
  kErrMessageSize = 10040,
  kErrNetUnreachable = 10051,
  kErrNetReset = 10052,
  kErrConnAborted = 10053,
  kErrConnReset = 10054,
  kErrNoBuffers = 10055,
  kErrNotConnected = 10057,
  kErrTimedOut = 10060,
  kErrConnRefused = 10061,
  kErrHostUnreachable = 10065,
  kErrHostNotFound = 11001,
  kErrTryAgain = 11002,  // also a select time-out
  kErrNoRecovery = 11003,
  kErrNoData = 11004,
  // The peer's certificate could not be verified (same number as the other stack's).
  kErrCertificate = 12045,
};

// Maps an errno value onto the numbering above (unknown values pass through + 20000).
int SocketErrorFromErrno(int err);

class CBlockingSocketException : public std::exception {
 public:
  CBlockingSocketException(std::string operation, int code, std::string detail = {});
  int Code() const { return code_; }
  const std::string& Operation() const { return operation_; }
  // Extra words for logs (the TLS library's reason), not part of the message.
  const std::string& Detail() const { return detail_; }
  // "<op> error" when the code is 0, else "<op> got <code>".
  std::string GetErrorMessage() const;
  // The same cut to a caller's buffer of `size` bytes (zero-terminated); false when empty.
  bool GetErrorMessage(char* buffer, size_t size) const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string operation_;
  int code_;
  std::string detail_;
  std::string message_;
};

// The system's words for an error number of the socket layer (empty for 0).
std::string SocketErrorText(int code);
// The exception as a log line says it: its message, the system's words for its number
// ("Connect got 10061: Connection refused") and its detail in brackets.
std::string SocketLogText(const CBlockingSocketException& e);

// Names an extra PEM file of trusted authorities for TLS (empty: system store only).
void SetTlsExtraCaFile(const std::string& path);

class CBlockingSocket {
 public:
  CBlockingSocket();
  virtual ~CBlockingSocket();
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  // Set by the owner before Create (https).
  void SetUseTls(bool on) { useTls_ = on; }
  bool UseTls() const { return useTls_; }

  // Opens and registers an IPv4 stream socket; with TLS also takes the TLS context.
  // Nothing when cancelled or already open. Raises "Create" / "Create ->SSL_CTX_new()".
  void Create();
  // Connects within the socket time-out; with TLS runs the handshake with `hostName`
  // as server name and as the name the certificate must carry. Raises "Connect",
  // "SSL_new()" or "SSL_connect()"; nothing when cancelled.
  void Connect(const sockaddr_in& address, const std::string& hostName);

  // Runs the TLS handshake on the connected socket (after a proxy's CONNECT), with
  // `hostName` as server name and as the name the certificate must carry; `port` is
  // the server's, which with the name chooses the session to resume.
  void StartTls(const std::string& hostName, uint16_t port);

  static sockaddr_in ResolveHost(const std::string& name, uint16_t port);          // "GetHostByName"
  static sockaddr_in ParseDottedAddress(const std::string& text, uint16_t port);   // "GetHostByAddress"
  static bool IsDottedAddress(const std::string& text);

  // Sends at most 1024 bytes once writable within `seconds`; 0 when cancelled or
  // nothing to send. Raises "select timeout" (11002), "select exception" or "Send".
  int Send(const char* data, int length, int seconds);
  // Sends everything; each step may take 10 seconds per remaining kilobyte and never
  // less than 60. Returns the bytes sent (fewer when cancelled).
  int Write(const char* data, int length);
  // Receives up to `length` bytes once readable within `seconds`: the count, 0 when
  // the peer closed (or cancelled), -1 on a receive error. Raises on time-out.
  int Receive(char* buffer, int length, int seconds);
  // Unregisters, sends one TLS close notice, closes the handle and frees TLS objects.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  int GetTimeout() const { return timeout_; }
  // Returns the previous value.
  int SetTimeout(int seconds);

  // Adopts an already connected descriptor (plain), for tests and the fuzz target.
  void Attach(int fd);

  // Sets g_HTTPCancel and shuts down every registered socket.
  static void CancelAll();
  static void RegisterSocket(CBlockingSocket* s);
  static void UnregisterSocket(CBlockingSocket* s);

 protected:
  // Waits for `events` (POLLIN/POLLOUT) up to `seconds`; false when cancelled.
  bool WaitFor(short events, int seconds);

 private:
  void ReleaseTls();
  // Takes the process-wide TLS client context; closes the socket and throws when
  // it cannot be built (trust store or extra CA file unusable).
  void TakeTlsContext();
  friend struct SocketRegistry;

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string sessionKey_;  // "name:port" of the TLS peer, the connection's app data
  int timeout_ = 20;
  bool useTls_ = false;
  bool tlsSetUp_ = false;
  bool handshakeDone_ = false;
  int fd_ = -1;
};

// The reading layer: a 1024-byte receive buffer served line by line or in blocks.
class CHttpBlockingSocket : public CBlockingSocket {
 public:
  static constexpr int kBufferSize = 1024;
  // A header line longer than this is treated as a broken answer.
  static constexpr size_t kMaxHeaderLine = 64 * 1024;

  // One header line without its CR LF. When `first` is false a following line that
  // starts with a blank or tab continues it (the CR LF stay in the text). NUL bytes
  // become blanks. Returns 1 for a line, 2 when the connection closed or a receive
  // failed (or the line is too long), 0 on cancel or time-out.
  int ReadHeaderLine(std::string& line, bool first);
  // Up to `size` bytes from the buffer or the socket: the count, 0 when the
  // connection closed, -1 on a receive error, -2 when cancelled. Time-outs raise.
  int ReadBytes(char* buffer, int size);
  // Appends the rest of the stream to `out`, at most `limit` bytes (reading stops
  // there); NUL bytes become blanks unless `raw`. Returns the count (0 or more) when
  // the connection closed or the limit was reached, -1 on a receive error, -2 when
  // cancelled. Time-outs raise; `out` then holds what arrived.
  long long ReadAll(std::string& out, bool raw, size_t limit);
  // ReadAll as text, with a leading UTF-8 byte order mark dropped (more than 3 bytes).
  long long ReadAllText(std::string& out, size_t limit);

  // Called after every 1024 bytes of a body read with the total so far.
  virtual void OnProgress(long long /*total*/) {}

  // Drops what is left in the buffer (a new connection starts clean).
  void ResetBuffer() { bufferLength_ = bufferPos_ = 0; }

 private:
  // Refills the buffer: >0 bytes, 0 closed, -1 receive error, -2 cancelled.
  int Fill();

  char buffer_[kBufferSize];
  int bufferLength_ = 0;
  int bufferPos_ = 0;
};

}  // namespace cv
