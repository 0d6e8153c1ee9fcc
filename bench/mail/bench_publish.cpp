// The publishing loop measured: a day of articles (N pages of about 20 KB, every
// twentieth with an attachment) published to a local folder or by PUT to the service,
// and the storage step alone (the pages and attachments already made) PUT to any
// WebDAV server. Prints the figures; bench_publish runs it against the servers.
//
//   bench_publish_run local DIR [N]
//   bench_publish_run service HOST:PORT USER PASSWORD [N]
//   bench_publish_run put HOST:PORT FILES_DIR     (PUTs every file of FILES_DIR to /up/)
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/publish_engine.h"
#include "mail/publish_storage.h"
#include "platform/files.h"

namespace cv {
namespace {

using Clock = std::chrono::steady_clock;

class DaySource : public PublishSource {
 public:
  explicit DaySource(int n) {
    const std::string filler(20000, 'x');
    for (int i = 0; i < n; ++i) {
      CCache::CListRow r;
      r.title = "Articolo " + std::to_string(i);
      // Forty source names in rotation: articles 0, 40 and 80 share "Fonte 0", and 1000 articles
      // give 25 to each name.
      r.source = "Fonte " + std::to_string(i % 40);
      r.section = "Cronaca";
      r.url = "http://news.example/" + std::to_string(i);
      r.text = "<html><head><title>t</title></head><body><p>" + filler + "</p></body></html>";
      r.textPrefix = "Sommario dell'articolo " + std::to_string(i);
      r.date = r.artDate = 1700000000;
      // Article 0 counts too, so 1000 articles carry 50 attachments (0, 20, up to 980) and even a
      // run of one page has one.
      if (i % 20 == 0) {
        r.attachment = std::string(20000, 'b');
        r.attachmentExt = "pdf";
      }
      rows_.push_back(std::move(r));
    }
  }
  // Both numbers are ignored: whatever is asked for, the answer is the same single selection, so
  // one pass covers all the rows.
  std::vector<PublishSelection> Select(int32_t, int32_t, std::string& filterName) override {
    filterName = "Giornata";
    return {{1, "Rassegna", "ALL"}};
  }
  int CountRows(const std::string&) override { return static_cast<int>(rows_.size()); }
  void Begin(const std::string&, bool) override { next_ = 0; }
  // The caller owns the row it gets, a copy that leaves rows_ intact for another pass after Begin;
  // null marks the end. The copying happens during publishing and so counts in the measured time.
  std::unique_ptr<CCache::CListRow> Next() override {
    if (next_ >= rows_.size()) return nullptr;
    return std::make_unique<CCache::CListRow>(rows_[next_++]);
  }

 private:
  std::vector<CCache::CListRow> rows_;
  size_t next_ = 0;
};

class PlainIndex : public PublishIndexComposer {
 public:
  // Appends to out without clearing it, one link per line.
  bool Compose(std::string& out, int, const std::vector<PublishIndexLine>& lines) override {
    for (const auto& l : lines) out += "<a href=\"" + l.pageFile + "\">" + l.title + "</a>\n";
    return true;
  }
};

void Publish(const PublishConfig& config, int n, const char* what) {
  DaySource source(n);
  PlainIndex index;
  auto storage = MakePublishStorage(config);
  PublishEnvironment env;
  // env takes plain pointers to locals of this function, and storage keeps ownership of its
  // object, so all three must live until PublishReview returns.
  env.source = &source;
  env.composer = &index;
  env.storage = storage.get();
  env.options.noHigh = true;
  env.articleTemplate = "<div>#Title - #Paper</div>";
  const auto start = Clock::now();
  PublishReview(PublishParams{}, env);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  // The rate is the requested count over the elapsed time: 1000 pages in 2 s print as 500.0
  // pages/s.
  std::printf("%-28s %5d pages in %7.3f s: %8.1f pages/s\n", what, n, s, n / s);
}

int PutFiles(const std::string& server, const std::string& folder) {
  PublishConfig config;
  config.server = server;
  config.unattended = true;
  config.unattendedRetries = 0;
  ServiceStorage storage(config);
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    // The dot test drops "." and ".." along with hidden files.
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::vector<std::string> bodies;
  // Everything is read before the clock starts, so disk reads stay out of the figure. An
  // unreadable file becomes an empty body, which keeps bodies[i] paired with names[i].
  for (const auto& name : names) bodies.push_back(ReadWholeFile(folder + "/" + name).value_or(""));
  config.noPublishErr = true;
  int failed = 0;
  const auto start = Clock::now();
  // One PUT after another on this thread; a failure is counted and the loop goes on, its time
  // included.
  for (size_t i = 0; i < names.size(); ++i)
    if (!storage.StoreBinary(bodies[i], "", "/up/" + names[i])) ++failed;
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-28s %5zu files in %7.3f s: %8.3f ms/file (%d failed)\n", "PUT loop (ours)", names.size(), s,
              1000 * s / static_cast<double>(names.size()), failed);
  // Becomes the exit code of the put mode: 1 as soon as one file failed.
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  using namespace cv;
  // Without arguments mode is empty, matches no branch and falls through to the usage text and
  // exit code 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "local" && argc >= 3) {
    PublishConfig config;
    config.localMode = true;
    config.webFolder = std::string(argv[2]) + "/";
    config.useSubFolder = true;
    Publish(config, argc > 3 ? std::atoi(argv[3]) : 1000, "local folder (day folders)");
    return 0;
  }
  if (mode == "service" && argc >= 5) {
    PublishConfig config;
    config.server = argv[2];
    config.user = argv[3];
    config.password = argv[4];
    config.unattended = true;
    Publish(config, argc > 5 ? std::atoi(argv[5]) : 1000, "ClipvaneService (PUT)");
    return 0;
  }
  if (mode == "put" && argc >= 4) return PutFiles(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bench_publish_run local DIR [N] | service HOST:PORT USER PASS [N] | put HOST:PORT DIR\n");
  return 2;
}
