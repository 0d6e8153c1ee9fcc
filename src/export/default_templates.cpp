#include "export/default_templates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/embedded_file.h"
#include "platform/files.h"

namespace cv {

extern const EmbeddedFile kDefaultTemplates[];

namespace {

// Writes `bytes` to a new file `path`: the text goes into a file of its own first and
// is linked under the name only when nothing has that name, so a user's file (or one
// made meanwhile) stays and no half-written template is ever left under the name.
bool CreateNewFile(const std::string& path, const unsigned char* bytes, size_t size) {
  FileReplacement file;
  if (file.Begin(path, 0644) && file.Write({reinterpret_cast<const char*>(bytes), size}) && file.CommitNew())
    return true;
  return file.error() == EEXIST;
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
