// The desktop mail client transport: the message handed to xdg-email, which opens the
// user's mail program with it.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "mail/mail_strings.h"
#include "mail/mail_transports.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/path_search.h"

namespace cv {
namespace {

// Hand-off folders older than this are gone: the client has long read its files.
constexpr std::time_t kHandOffLifetime = 24 * 60 * 60;
constexpr const char* kHandOffPrefix = "mail-";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool HasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string TrimBlanks(std::string_view text) {
  std::string out(text);
  TrimMailText(out);
  return out;
}

// The file name an attachment is handed over under: its message name without
// folders or control characters, never "." or "..".
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out.empty() || out == "." || out == "..") out = "allegato";
  return Cp1252ToUtf8(out);
}

// Removes a hand-off folder: its numbered folders and the files in them (links are
// removed, never followed).
void RemoveHandOff(const std::string& folder) {
  DIR* top = opendir(folder.c_str());
  if (!top) return;
  while (dirent* e = readdir(top)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string sub = JoinPath(folder, name);
    struct stat st;
    if (lstat(sub.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (DIR* inner = opendir(sub.c_str())) {
        while (dirent* f = readdir(inner)) {
          const std::string file = f->d_name;
          if (file != "." && file != "..") ::unlink(JoinPath(sub, file).c_str());
        }
        closedir(inner);
      }
      ::rmdir(sub.c_str());
    } else {
      ::unlink(sub.c_str());
    }
  }
  closedir(top);
  ::rmdir(folder.c_str());
}

void RemoveOldHandOffs(const std::string& temp) {
  DIR* dir = opendir(temp.c_str());
  if (!dir) return;
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> old;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(kHandOffPrefix, 0) != 0) continue;
    const std::string path = JoinPath(temp, name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        now - st.st_mtime > kHandOffLifetime)
      old.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : old) RemoveHandOff(path);
}

bool CopyFile(const std::string& from, const std::string& to) {
  auto bytes = ReadWholeFile(from);
  if (!bytes) return false;
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = ::close(fd) == 0 && done == bytes->size();
  return ok;
}

// Copies of the attachments under their message names, in a new folder that the
// mail client reads from after xdg-email has ended. False with the name of the
// attachment that could not be copied.
bool HandOffAttachments(const std::deque<MailAttachment>& attachments, std::vector<std::string>& paths,
                        std::string& failed) {
  if (attachments.empty()) return true;
  const std::string temp = TempFilesFolder();
  if (temp.empty()) {
    failed = attachments.front().name;
    return false;
  }
  RemoveOldHandOffs(temp);
  std::string pattern = temp + kHandOffPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    failed = attachments.front().name;
    return false;
  }
  int n = 0;
  for (const MailAttachment& a : attachments) {
    const std::string folder = JoinPath(pattern, std::to_string(++n));
    const std::string path = JoinPath(folder, SafeFileName(a.name));
    if (::mkdir(folder.c_str(), 0700) != 0 || !CopyFile(a.path, path)) {
      failed = a.name;
      RemoveHandOff(pattern);
      return false;
    }
    paths.push_back(path);
  }
  return true;
}

void Tell(const std::string& text) {
  MessageRequest box;
  box.text = text;
  box.caption = "Attenzione";
  box.icon = PromptIcon::kStop;
  ThePrompts().Message(box);
}

// A failure of this sending: told in a box, or left to the caller that says it.
bool Refuse(CMailDlg& mail, const std::string& text) {
  LogLine("mail to the mail client not handed over: " + text);
  if (mail.callerTellsFailure) mail.failure = text;
  else Tell(text);
  return false;
}

// What xdg-email and the programs it runs print goes to the program's log, not to its
// standard error: a memory file takes it, read when the hand-over has ended.
int OutputFile() { return static_cast<int>(::syscall(SYS_memfd_create, "mail-client-output", MFD_CLOEXEC)); }

void LogOutput(int fd) {
  if (fd < 0) return;
  std::string text;
  char buffer[4096];
  if (::lseek(fd, 0, SEEK_SET) == 0)
    for (ssize_t n; text.size() < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) LogLine("the mail client said: " + Utf8ToCp1252(text));
}

// The message text as the mail client takes it: lines ended by LF alone (the client
// writes its own line ends; a CR left in gives CR CR LF), without blanks at the end
// of a line, and without empty lines at the end.
std::string ClientBody(const std::string& text) {
  std::string out;
  std::string line;
  const auto endLine = [&] {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line;
    out += '\n';
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endLine();
    } else if (text[i] == '\n') {
      endLine();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) endLine();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const size_t first = out.find_first_not_of('\n');
  return first == std::string::npos ? std::string() : out.substr(first);
}

// How long xdg-email may take before the hand-over counts as under way. xdg-email
// ends as soon as a running mail program has the message, or at once when it fails;
// when it had to start the mail program it may run for as long as that program runs,
// and it is then watched in the background.
std::atomic<int64_t> g_clientPatienceMs{3000};

struct HandOff {
  bool ran = false;    // the program was started
  bool ended = false;  // it ended within the patience
  int status = -1;     // its exit status when it ended (-1: ended by a signal)
  pid_t pid = 0;
  int output = -1;     // what it printed (a memory file), until logged
};

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string RefusedText(int status) {
  std::string text = LoadResString(IDS_MAIL_CLIENT_REFUSED);
  text.replace(text.find("%d"), 2, std::to_string(status));
  return text;
}

// Runs the program with the arguments, no shell; the user-interface thread keeps
// serving its events meanwhile, for at most the patience.
HandOff RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  HandOff h;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The mail client comes up in the user's own language.
  OutsideEnvironment environment;
  h.output = OutputFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (h.output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, h.output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, h.output, STDERR_FILENO);
  }
  const int spawned = posix_spawn(&h.pid, program.c_str(), &actions, nullptr, argv.data(), environment.Get());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (h.output >= 0) ::close(h.output);
    h.output = -1;
    return h;
  }
  h.ran = true;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_clientPatienceMs.load());
  auto over = [&] {
    if (!h.ended) h.ended = waitpid(h.pid, &status, WNOHANG) == h.pid;
    return h.ended || std::chrono::steady_clock::now() >= until;
  };
  if (!over()) ThePrompts().PumpUntil(over);
  if (h.ended) h.status = ExitStatus(status);
  return h;
}

// xdg-email still runs: its end is awaited in the background, and a failure is told
// when it comes (the user was told the mail program is opening).
void WatchHandOff(pid_t pid, int output, std::string subject) {
  std::thread([pid, output, subject = std::move(subject)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    LogOutput(output);
    const int code = ExitStatus(status);
    if (code == 0) {
      LogLine("mail handed to the mail client: " + subject);
      return;
    }
    LogLine("the mail client did not take the message \"" + subject + "\": exit status " + std::to_string(code));
    Tell(RefusedText(code));
  }).detach();
}

class DesktopMailTransport : public MailTransport {
 public:
  bool Send(CMailDlg& mail) override {
    const std::string program = FindFileOnPath("xdg-email");
    if (program.empty()) return Refuse(mail, LoadResString(IDS_MAIL_CLIENT_MISSING));
    std::vector<std::string> recipients;
    std::string bad;
    if (!DesktopRecipients(mail.recipients, recipients, bad)) {
      std::string text = LoadResString(IDS_MAIL_BAD_RECIPIENT);
      text.replace(text.find("%s"), 2, bad);
      return Refuse(mail, text);
    }
    if (recipients.empty()) return false;  // nothing to hand over
    if (mail.subject.empty()) mail.subject = DefaultMailSubject();
    std::deque<MailAttachment> attached = mail.attachments;
    if (mail.indexOnly && attached.size() > 1) attached.resize(1);
    std::vector<std::string> paths;
    std::string failed;
    if (!HandOffAttachments(attached, paths, failed)) {
      std::string text = LoadResString(IDS_MAIL_ATTACHMENT_UNREADABLE);
      text.replace(text.find("%s"), 2, failed);
      return Refuse(mail, text);
    }
    const std::string note = ClientBody(mail.text + "\n\n" + mail.footer);
    const HandOff h = RunAndWait(program, DesktopMailArguments(mail.subject, note, paths, recipients));
    if (!h.ran || h.ended) LogOutput(h.output);
    if (!h.ran || (h.ended && h.status != 0)) return Refuse(mail, RefusedText(h.ran ? h.status : -1));
    if (!h.ended) {
      // The result is not known yet: the user hears it is under way, and the failure
      // if one comes.
      mail.sentNote = LoadResString(IDS_MAIL_CLIENT_STARTING);
      WatchHandOff(h.pid, h.output, mail.subject);
      return true;
    }
    LogLine("mail handed to the mail client: " + mail.subject);
    return true;
  }
};

}  // namespace

void SetMailClientPatience(std::chrono::milliseconds patience) { g_clientPatienceMs = patience.count(); }

MailTransport& DesktopTransportInstance() {
  static DesktopMailTransport transport;
  return transport;
}

bool DesktopRecipients(std::string_view text, std::vector<std::string>& out, std::string& bad) {
  out.clear();
  std::string rest = TrimBlanks(text);
  while (true) {
    const size_t semi = rest.find(';');
    std::string token = TrimBlanks(std::string_view(rest).substr(0, semi));
    rest = semi == std::string::npos ? std::string() : TrimBlanks(std::string_view(rest).substr(semi + 1));
    if (token.empty()) return true;
    if (token.front() == '-' || HasControlChar(token)) {
      bad = token;
      out.clear();
      return false;
    }
    const std::string key = Lower(token);
    if (std::none_of(out.begin(), out.end(), [&](const std::string& r) { return Lower(r) == key; }))
      out.push_back(token);
  }
}

std::vector<std::string> DesktopMailArguments(const std::string& subject, const std::string& body,
                                              const std::vector<std::string>& attachmentPaths,
                                              const std::vector<std::string>& recipients) {
  std::vector<std::string> args = {"--utf8", "--subject", Cp1252ToUtf8(subject), "--body", Cp1252ToUtf8(body)};
  for (const std::string& path : attachmentPaths) {
    args.push_back("--attach");
    args.push_back(path);
  }
  for (const std::string& r : recipients) args.push_back(Cp1252ToUtf8(r));
  return args;
}

}  // namespace cv
