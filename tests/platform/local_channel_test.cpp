/*
 * Exercises the message channel between processes on this machine: first the byte codec alone,
 * then a listening server with senders that wait for an answer or post and leave, and last the
 * lock that admits one instance. The fixture points XDG_RUNTIME_DIR at a folder of the test's own
 * before a path is asked for, so servers of different tests do not meet. Handlers are called apart
 * from the test's own flow, so results come back through promises, atomics, a mutex or, from a
 * forked child, pipes. What a handler captures is declared ahead of its server and therefore
 * outlives it.
 */
#include "platform/local_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

// Each test gets a runtime folder of its own, as a desktop session would give one.
class ChannelTest : public ::testing::Test {
 protected:
  // The variable has to be set before the first call to ChannelFolder, which builds its result
  // from it. The chmod fixes the mode at 0700 even if the folder was already there or the umask
  // had a say.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    runtime_ = PrivateTempFolder() + "run-" + info->name();
    MakeDirs(runtime_, 0700);
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // Kept without a trailing slash; the tests append "/Clipvane" themselves.
  std::string runtime_;
};

TEST(ChannelCodec, MessagesRoundTripAndBadFramesAreRefused) {
  // The cases cover empty text, a negative number, both 64-bit extremes and a text with a NUL
  // inside, which needs the explicit length 3 to survive construction.
  const ChannelMessage cases[] = {
      {ChannelKind::kDogo, 1, 0, ""},
      {ChannelKind::kIcon, 0, 0x203, ""},
      {ChannelKind::kSetState, -1, 2, ""},
      {ChannelKind::kOpen, 0, 0, "/home/u/Rassegna stampa.CVQ"},
      {ChannelKind::kResult, INT64_MIN, INT64_MAX, std::string("a\0b", 3)},
  };
  for (const auto& m : cases) {
    const std::string bytes = EncodeChannelMessage(m);
    ChannelMessage out;
    size_t used = 0;
    ASSERT_EQ(DecodeChannelMessage(bytes, out, used), DecodeStatus::kComplete) << ChannelKindName(m.kind);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(out.kind, m.kind);
    EXPECT_EQ(out.w, m.w);
    EXPECT_EQ(out.l, m.l);
    EXPECT_EQ(out.text, m.text);
    // Every cut short of the whole message asks for more.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(DecodeChannelMessage(std::string_view(bytes).substr(0, cut), out, used), DecodeStatus::kNeedMore);
  }

  struct Bad {
    const char* name;
    std::string bytes;
    DecodeStatus status;
  };
  // Byte 4 of a frame holds the kind and byte 6 is reserved, so changing one byte of a valid frame
  // spoils just that rule.
  std::string unknownKind = EncodeChannelMessage({ChannelKind::kQuit, 0, 0, ""});
  unknownKind[4] = 99;
  std::string reserved = EncodeChannelMessage({ChannelKind::kQuit, 0, 0, ""});
  reserved[6] = 1;
  // The length comes first, low byte first: 04 00 00 00 announces 4 bytes, too few to hold the two
  // numbers a message carries.
  std::string shortHeader("\x04\0\0\0\x01\0\0\0", 8);
  // Bytes 00 00 10 00 read as 0x00100000. Only these four arrive, and the answer must be kTooLarge
  // rather than kNeedMore, or a reader would go on collecting a body it will never accept.
  std::string huge("\0\0\x10\0", 4);  // 1 MiB announced
  // Header and text together make exactly kMaxChannelMessage here, which is still accepted; the
  // next frame has one byte more and is not.
  std::string atCap = EncodeChannelMessage({ChannelKind::kOpen, 0, 0, std::string(kMaxChannelMessage - kChannelHeaderBytes, 'x')});
  std::string overCap = EncodeChannelMessage({ChannelKind::kOpen, 0, 0, std::string(kMaxChannelMessage - kChannelHeaderBytes + 1, 'x')});
  const Bad bad[] = {
      {"unknown kind", unknownKind, DecodeStatus::kInvalid},
      {"reserved bytes set", reserved, DecodeStatus::kInvalid},
      {"header shorter than the fixed part", shortHeader, DecodeStatus::kInvalid},
      {"length above the cap, refused before the body", huge, DecodeStatus::kTooLarge},
      {"one byte over the cap", overCap, DecodeStatus::kTooLarge},
  };
  for (const auto& b : bad) {
    ChannelMessage out;
    size_t used = 0;
    EXPECT_EQ(DecodeChannelMessage(b.bytes, out, used), b.status) << b.name;
  }
  ChannelMessage out;
  size_t used = 0;
  EXPECT_EQ(DecodeChannelMessage(atCap, out, used), DecodeStatus::kComplete);
}

TEST_F(ChannelTest, FolderIsPrivateAndAForeignOrOpenFolderIsRefused) {
  const std::string folder = ChannelFolder();
  ASSERT_EQ(folder, runtime_ + "/Clipvane/");
  struct stat st {};
  // lstat looks at the entry itself, so a link in the folder's place would not pass for it. The
  // call to ChannelFolder has already created the folder.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0755);
  std::string error;
  // An empty string is the refusal; the error text is optional, as the last call of this test
  // shows.
  EXPECT_EQ(ChannelFolder(&error), "");
  EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
  ::chmod(folder.c_str(), 0700);

  // A symbolic link in its place is not followed.
  ::rmdir(folder.c_str());
  // The link's target is itself a 0700 folder of the same user, so the link is the only reason
  // left for a refusal.
  const std::string elsewhere = runtime_ + "/elsewhere";
  MakeDirs(elsewhere, 0700);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (runtime_ + "/Clipvane").c_str()), 0);
  EXPECT_EQ(ChannelFolder(), "");
}

TEST_F(ChannelTest, AMessageIsAnsweredByTheHandlerFromAnotherThread) {
  std::promise<ChannelMessage> seen;
  // The reply is copied into the thread because the handler returns before it is used. The promise
  // is set first, so the message is there once the answer arrives.
  auto server = ChannelServer::Start(EndpointSocketPath("test"), [&](const ChannelMessage& m, ChannelServer::Reply reply) {
    seen.set_value(m);
    // The answer comes later, from another thread, as a user-interface thread gives it.
    std::thread([reply] { reply(42); }).detach();
  });
  ASSERT_TRUE(server);
  struct stat st {};
  ASSERT_EQ(::stat(EndpointSocketPath("test").c_str(), &st), 0);
  // No bit for group or others may be set on the socket.
  EXPECT_EQ(st.st_mode & 077, 0u);

  std::string error;
  const auto answer =
      SendChannelMessage(EndpointSocketPath("test"), {ChannelKind::kOpen, 0, 0, "/tmp/x.CVF"}, 5s, &error);
  ASSERT_TRUE(answer) << error;
  EXPECT_EQ(*answer, 42);
  const ChannelMessage m = seen.get_future().get();
  EXPECT_EQ(m.kind, ChannelKind::kOpen);
  EXPECT_EQ(m.text, "/tmp/x.CVF");
  // The probe must not reach the handler as a message: a second set_value on the same promise
  // would throw.
  EXPECT_TRUE(EndpointAnswers(EndpointSocketPath("test")));
  server.reset();
  EXPECT_FALSE(FileExists(EndpointSocketPath("test")));
  EXPECT_FALSE(EndpointAnswers(EndpointSocketPath("test")));
}

TEST_F(ChannelTest, APostedMessageIsServedAfterTheSenderHasGone) {
  std::promise<int64_t> seen;
  // Replying before setting the promise means the reply to the departed sender has been tried by
  // the time get() returns.
  auto server = ChannelServer::Start(EndpointSocketPath("test"), [&](const ChannelMessage& m, ChannelServer::Reply reply) {
    reply(1);  // answers a sender that is no longer there: ignored
    seen.set_value(m.w);
  });
  ASSERT_TRUE(server);
  ASSERT_TRUE(PostChannelMessage(EndpointSocketPath("test"), {ChannelKind::kDogo, 7, 0, ""}));
  EXPECT_EQ(seen.get_future().get(), 7);
}

// A listener that was stopped reads its messages late: an OPEN whose sender has given
// up waiting meanwhile (and opened the file itself) is dropped, a post is served.
TEST_F(ChannelTest, AnOpenWhoseSenderHasGivenUpIsDroppedAPostIsStillServed) {
  // The child writes one byte per handled message to "seen", and to "ready" whether its server
  // started. Both pipes exist before the fork so that the two processes share them.
  int seen[2], ready[2];
  ASSERT_EQ(::pipe(seen), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const std::string path = EndpointSocketPath("test");
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto server = ChannelServer::Start(path, [&](const ChannelMessage& m, ChannelServer::Reply reply) {
      const char kind = static_cast<char>(m.kind);
      [[maybe_unused]] ssize_t n = ::write(seen[1], &kind, 1);
      reply(1);
    });
    const char r = server ? 'r' : 'x';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &r, 1);
    // The server lives in this process, so the child stays until it is killed; _exit keeps it from
    // running the rest of the test program as a second copy.
    std::this_thread::sleep_for(30s);
    _exit(0);
  }
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ASSERT_EQ(r, 'r');
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // The signal is taken when the kernel next schedules the child: wait until it has
  // really stopped, or its server could still answer.
  int stopped = 0;
  ASSERT_EQ(::waitpid(pid, &stopped, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  // The kernel accepts the connection and buffers the bytes for a stopped listener, so the sender
  // gets as far as waiting and gives up after 200 ms.
  EXPECT_FALSE(SendChannelMessage(path, {ChannelKind::kOpen, 0, 0, "/tmp/x.CVQ"}, 200ms));
  EXPECT_TRUE(PostChannelMessage(path, {ChannelKind::kDogo, 7, 0, ""}));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  std::string kinds;
  for (;;) {
    pollfd p{seen[0], POLLIN, 0};
    // Waits up to 10 s for the first byte, then 500 ms more for one that should not come. The
    // parent holds the write end open too, so silence ends the loop, not end of file.
    if (::poll(&p, 1, kinds.empty() ? 10000 : 500) <= 0) break;
    char k = 0;
    if (::read(seen[0], &k, 1) != 1) break;
    kinds += k;
  }
  EXPECT_EQ(kinds, std::string(1, static_cast<char>(ChannelKind::kDogo)));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {seen[0], seen[1], ready[0], ready[1]}) ::close(fd);
}

TEST_F(ChannelTest, APeerOfAnotherUserIsRefusedAndNeverReachesTheHandler) {
  std::atomic<int> handled{0};
  // Stands in for SO_PEERCRED reporting another uid.
  auto server = ChannelServer::Start(
      EndpointSocketPath("test"), [&](const ChannelMessage&, ChannelServer::Reply reply) { ++handled; reply(1); },
      [](const ucred& peer) { return peer.uid == ::geteuid() + 1; });
  ASSERT_TRUE(server);
  std::string error;
  EXPECT_FALSE(SendChannelMessage(EndpointSocketPath("test"), {ChannelKind::kQuit, 0, 0, ""}, 5s, &error));
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(server->RefusedCount(), 1);
}

TEST_F(ChannelTest, AnOversizedOrMalformedMessageClosesItsConnectionOnly) {
  std::atomic<int> handled{0};
  auto server = ChannelServer::Start(EndpointSocketPath("test"),
                                     [&](const ChannelMessage&, ChannelServer::Reply reply) { ++handled; reply(5); });
  ASSERT_TRUE(server);
  auto rawSend = [&](const std::string& bytes) {
    // A bare socket is used because SendChannelMessage encodes its own frames and could not send
    // these bytes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = EndpointSocketPath("test");
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The listener closes the connection without an answer.
    char c;
    // 0 means an orderly end of the stream; a reset would give -1 and fail.
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  };
  rawSend(std::string("\0\0\x10\0", 4) + std::string(64, 'x'));
  std::string unknown = EncodeChannelMessage({ChannelKind::kQuit, 0, 0, ""});
  unknown[4] = 42;
  rawSend(unknown);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(server->RefusedCount(), 2);
  // The listener goes on serving well-formed messages.
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath("test"), {ChannelKind::kAbout, 0, 0, ""}, 5s).value_or(-1), 5);
}

TEST_F(ChannelTest, NoAnswerWithinTheTimeOutIsReported) {
  ChannelServer::Reply kept;
  std::mutex m;
  auto server = ChannelServer::Start(EndpointSocketPath("test"), [&](const ChannelMessage&, ChannelServer::Reply reply) {
    std::lock_guard lock(m);
    kept = reply;  // never answered
  });
  ASSERT_TRUE(server);
  std::string error;
  // The handler keeps the reply without using it, so only the sender's own 50 ms limit can end the
  // wait.
  EXPECT_FALSE(SendChannelMessage(EndpointSocketPath("test"), {ChannelKind::kAbout, 0, 0, ""}, 50ms, &error));
  EXPECT_NE(error.find("no answer"), std::string::npos) << error;
  server.reset();
  std::lock_guard lock(m);
  // The reply may still be unset if the sender timed out before the handler ran.
  if (kept) kept(1);  // after the server has gone: ignored
}

TEST_F(ChannelTest, TheInstanceLockIsHeldByOneProcessAtATime) {
  const std::string lockPath = EndpointLockPath("test");
  auto held = InstanceLock::TryAcquire(lockPath);
  ASSERT_TRUE(held);
  // A forked child tries for the lock and reports by exit code: 0 when it got it, 3 when it was
  // refused. A lock the child does get ends with its process.
  auto childTries = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(InstanceLock::TryAcquire(lockPath) ? 0 : 3);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(childTries(), 3);
  held.reset();
  EXPECT_EQ(childTries(), 0);
}

}  // namespace
}  // namespace cv
