#include "export/default_templates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/embedded_file.h"

namespace cv {

extern const EmbeddedFile kDefaultTemplates[];

namespace {

// Writes `bytes` to a new file `path`: the text goes into a file of its own first and
// is linked under the name only when nothing has that name, so a user's file (or one
// made meanwhile) stays and no half-written template is ever left under the name.
bool CreateNewFile(const std::string& path, const unsigned char* bytes, size_t size) {
  const std::string scratch = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::link(scratch.c_str(), path.c_str()) != 0) ok = errno == EEXIST;
  ::unlink(scratch.c_str());
  return ok;
}

}  // namespace

std::string DefaultTemplateText(const std::string& fileName) {
  for (const EmbeddedFile* f = kDefaultTemplates; f->name; ++f)
    if (fileName == f->name) return std::string(reinterpret_cast<const char*>(f->data), f->size);
  return {};
}

std::vector<std::string> InstallDefaultTemplates(const std::string& folder) {
  std::vector<std::string> failed;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  for (const EmbeddedFile* f = kDefaultTemplates; f->name; ++f) {
    const std::string path = base + f->name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;  // the user's own, whatever it is
    if (errno != ENOENT || !CreateNewFile(path, f->data, f->size)) failed.push_back(path);
  }
  return failed;
}

std::string TemplateUnreadableMessage(const std::string& path) {
  return "il modello \"" + path + "\" manca o non si pu\xF2 leggere: nessun file \xE8 stato scritto";
}

}  // namespace cv
