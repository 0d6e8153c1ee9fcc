/*
 * Turns exported article pages into one compiled help file. CompileChmExport drives the work:
 * BuildChmContents sorts the records and writes the nested contents with a page per group,
 * BuildChmProject lists the files, RunProgram runs the compiler, and the compiled file is read
 * back and written to the target. The count from BuildChmContents ties the steps together, as the
 * project and the clean-up both derive the group page names from it, Ind1.html up to number count
 * - 1. Entry 0 of the records is the index entry, so the articles start at 1.
 */
#include "export/docs/chm_export.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "export/page_composer.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/string_table.h"

extern char** environ;

namespace cv {

namespace {

// The escapes a sitemap value needs: the contents are HTML that the compiler parses.
std::string SitemapValue(std::string_view text) {
  // One pass over the source characters, so the "&" of an escape just written is not escaped
  // again.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Opens a group: the text ends with an opening UL, which the `close` step of BuildChmContents must
// match with exactly one closing UL.
std::string GroupItem(int level, const std::string& name, const std::string& page) {
  std::string item = "<LI> <OBJECT type=\"text/sitemap\">\n\t<param name=\"Name\" value=\"" + SitemapValue(name) +
                     "\">\n\t<param name=\"Local\" value=\"" + SitemapValue(page) + "\">\n";
  if (level == 0) item += "\t<param name=\"ImageNumber\" value=\"5\">\n";
  return item + "\t</OBJECT>\n<UL>\n";
}

std::string ArticleItem(const std::string& name, const std::string& page) {
  return "\t<LI> <OBJECT type=\"text/sitemap\">\n\t\t<param name=\"Name\" value=\"" + SitemapValue(name) +
         "\">\n\t\t<param name=\"Local\" value=\"" + SitemapValue(page) +
         "\">\n\t\t<param name=\"ImageNumber\" value=\"11\">\n\t\t</OBJECT>\n";
}

// A group page: the index templates' head, the group's records and the footer. When
// the user has no usable templates the page is a plain list of the group's articles,
// so that the help file still holds every page its contents name.
bool ComposeGroupPage(const std::string& path, const EntryList& given) {
  // The pages lie beside the group page inside the compiled file: links name them
  // by their file name alone, never by where the export wrote them.
  EntryList records = given;
  for (CEntry& e : records) e.pageFile = SplitPathName(e.pageFile);
  CPageComposer composer;
  std::string page;
  // The composer is asked for a page only once the body template has loaded. If either call fails,
  // the assignment below replaces whatever was already in `page`.
  if (!composer.LoadBodyTemplate() || !composer.ComposeIndexPage(page, kComposeHead | kComposeFoot, records, false)) {
    const std::string heading = records.empty() ? std::string() : HtmlEscape(records.front().review);
    page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><title>" +
           heading + "</title></head><body>\n<h3>" + heading + "</h3>\n<ul>\n";
    for (const CEntry& e : records)
      page += "<li><a href=\"" + SitemapValue(e.pageFile) + "\">" + HtmlEscape(e.title) +
              "</a> - " + HtmlEscape(e.source) + "</li>\n";
    page += "</ul>\n</body></html>\n";
  }
  return WriteBufferToFile(path, page);
}

// The group now open at one grouping level, with the records gathered for its page until the group
// closes.
struct Level {
  int key = 0;
  bool open = false;
  std::string text;
  std::string page;
  EntryList records;
};

}  // namespace

std::string SplitPathName(std::string_view path) {
  size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Tabs are written only when a character follows a line start, so a text ending in a line feed
// gets no stray tabs after it. A negative depth counts as 0.
std::string IndentLines(std::string_view text, int depth) {
  const std::string tabs(static_cast<size_t>(std::max(depth, 0)), '\t');
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart) out += tabs;
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

ChmGrouping ChmGrouping::Program(const std::array<int, 4>& keys) {
  ChmGrouping g;
  g.keys = keys;
  // The review's one order, in which the pages are numbered too.
  g.sort = [](EntryList& articles, const std::array<int, 4>& k) {
    // Sorting runs first so that NumberEntryPages gets the articles in their final order.
    SortEntries(articles, k);
    NumberEntryPages(articles);
  };
  g.keyText = GroupKeyText;
  g.composePage = ComposeGroupPage;
  return g;
}

// Walks the sorted articles once with at most one open group per level. A group ends when its
// heading text changes, so the sort has to bring equal headings together, or one group would show
// up twice with two pages. Two dates with two filters each give the pages Ind1 to Ind6 and a
// return value of 7.
int BuildChmContents(std::string& contents, EntryList& records, const std::string& folder,
                     const ChmGrouping& grouping, bool* pagesWritten) {
  // Set before the early return, so the caller finds a definite value even without articles.
  if (pagesWritten) *pagesWritten = true;
  if (records.size() < 2) return 0;
  EntryList articles(records.begin() + 1, records.end());
  if (grouping.sort) grouping.sort(articles, grouping.keys);
  // Writes the new order back behind the index entry, so the project lists the articles in the
  // same order. The sort function may rearrange the articles but must keep their number, as the
  // copy relies on equal length.
  std::copy(articles.begin(), articles.end(), records.begin() + 1);

  std::vector<Level> levels;
  bool sourceGrouped = false;
  for (int key : grouping.keys) {
    // Unused keys leave no gap: {1, 0, 4, 0} gives two levels, date and source.
    if (key < 1 || key > 4) continue;
    levels.emplace_back().key = key;
    sourceGrouped |= key == 4;
  }
  auto text = [&](const CEntry& e, size_t level) {
    return level < levels.size() && grouping.keyText ? grouping.keyText(e, levels[level].key) : std::string();
  };
  int counter = 1;
  // Ends the group at level `l`. Its page is written only now because its records are complete
  // only now; a failed page is noted in `pagesWritten` while the walk goes on.
  auto close = [&](size_t l) {
    Level& level = levels[l];
    contents += IndentLines("</UL>\n", static_cast<int>(l));
    const std::string path = folder + "/" + level.page;
    bool ok = grouping.composePage && grouping.composePage(path, level.records);
    if (!ok && pagesWritten) *pagesWritten = false;
    level.records.clear();
    level.open = false;
  };

  for (const CEntry& e : articles) {
    for (size_t l = 0; l < levels.size(); ++l) {
      const std::string t = text(e, l);
      if (levels[l].open && t == levels[l].text) continue;
      if (levels[l].open) {
        // Deeper groups close first so the UL elements nest properly. With four levels and a
        // change at level 1, `d` runs 3, 2, and then level 1 itself closes. The closed levels open
        // anew for this article, even if their heading text is the same as before.
        for (size_t d = levels.size(); d-- > l + 1;) {
          levels[d].text.clear();
          if (levels[d].open) close(d);
        }
        close(l);
      }
      levels[l].text = t;
      // The number is taken on opening, so a group's page comes before those of its subgroups, and
      // Ind1.html belongs to the first article's top group.
      levels[l].page = "Ind" + std::to_string(counter++) + ".html";
      contents += IndentLines(GroupItem(static_cast<int>(l), t, levels[l].page), static_cast<int>(l));
      levels[l].open = true;
    }
    // The source is left out of the line when a group heading already shows it.
    std::string name = sourceGrouped ? e.title : e.source + " - " + e.title;
    std::replace(name.begin(), name.end(), '"', '\'');
    contents += IndentLines(ArticleItem(name, SplitPathName(e.pageFile)), static_cast<int>(levels.size()));

    // The records of each group page, renamed for the composer's headings.
    for (size_t l = 0; l < levels.size(); ++l) {
      CEntry copy = e;
      if (l == 3) {
        copy.review = text(e, 3);
      } else {
        // The composer prints `review` as the heading, so it gets this level's text followed by
        // the deeper ones. With the keys date and filter, level 0 yields "date : filter" and level
        // 1 just the filter. The fourth level is not joined in; it goes into `source` below.
        std::string name = text(e, l);
        for (size_t k = l + 1; k < 3; ++k) {
          const std::string more = text(e, k);
          if (!more.empty()) name += " : " + more;
        }
        copy.review = name;
        if (levels.size() == 4) {
          copy.source = text(e, 3);
        } else {
          // Clears the source where the joined heading already contains it. With the keys {4, 1}
          // that holds at level 0; at level 1 the heading is the date alone and the source stays.
          for (size_t k = l; k < std::min<size_t>(3, levels.size()); ++k)
            if (levels[k].key == 4) copy.source.clear();
        }
        copy.filter.clear();
      }
      // Each level gets its own copy, so an upper group's page lists the articles of all its
      // subgroups.
      levels[l].records.push_back(std::move(copy));
    }
  }
  for (size_t l = levels.size(); l-- > 0;)
    if (levels[l].open) close(l);
  return counter;
}

std::string ChmProjectTitleLines() { return LoadResString(729); }

std::string BuildChmProject(const std::string& title, const EntryList& records, int count) {
  std::string p = "[OPTIONS]\nCompatibility=1.1 or later\n";
  // These names must agree with the .hhc and .chm paths that CompileChmExport builds from the same
  // title.
  p += "Compiled file=" + title + ".chm\n";
  p += "Contents file=" + title + ".hhc\n";
  p += "Display compile progress=No\nFull-text search=Yes\nDisplay compile notes=No\nDefault topic=Ind1.html\n";
  p += ChmProjectTitleLines();
  p += "[FILES]\n";
  for (size_t i = 1; i < records.size(); ++i) {
    p += SplitPathName(records[i].pageFile) + "\n";
    if (!records[i].attachmentFile.empty()) p += SplitPathName(records[i].attachmentFile) + "\n";
  }
  // `count` is one past the last page number: 7 lists Ind1.html to Ind6.html, and 0 or 1 lists
  // none.
  for (int n = 1; n < count; ++n) p += "Ind" + std::to_string(n) + ".html\n";
  p += "\n[INFOTYPES]\n";
  return p;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workFolder,
               std::string* error, const std::string& outputFile, int timeLimitSeconds) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `all`, which must stay unchanged until posix_spawn has
  // returned.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The compiler's chatter goes nowhere; it runs in the export's folder.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they were added, so a relative `outputFile` is resolved before
  // the change to the work folder.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
#endif
  pid_t pid = -1;
  OutsideEnvironment environment;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.Get());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so `rc` is what strerror needs here, not errno.
  if (rc != 0) {
    if (error) *error = program + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  if (timeLimitSeconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) {
        if (error) *error = program + ": " + std::strerror(errno);
        return -1;
      }
      // Checked only after waitpid found the program still running, so one that has ended in time
      // is not reported as stopped.
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        // The killed child still has to be waited for, or it would remain as a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (error) *error = program + ": still at work after " + std::to_string(timeLimitSeconds) + " seconds, stopped";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        if (error) *error = program + ": " + std::strerror(errno);
        return -1;
      }
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (error) *error = program + ": ended by signal " + std::to_string(WTERMSIG(status));
  // A signal gives a positive status, for example 137 for signal 9, which keeps it apart from the
  // -1 of a failed start or wait.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

ChmResult CompileChmExport(EntryList& records, const std::string& folder, const std::string& target,
                           const std::string& compiler, const ChmGrouping& grouping) {
  ChmResult result;
  std::error_code ec;
  if (compiler.empty() || !std::filesystem::is_regular_file(compiler, ec) || ::access(compiler.c_str(), X_OK) != 0) {
    result.messageId = 719;
    result.detail = compiler;
    return result;
  }
  if (records.size() < 2) return result;
  std::string title = std::filesystem::path(target).stem().string();
  // The project's files are named after the title: a title that would name one of them
  // as a file of the export (an article's stored file "Art_..._00001.chm") gives way.
  const auto namesAnExportFile = [&](const std::string& name) {
    // The title's three files are written into the export's folder and later removed, so sharing a
    // name would cost the export one of its own files.
    for (const char* extension : {".hhc", ".hhp", ".chm"})
      for (const CEntry& r : records)
        if (SplitPathName(r.pageFile) == name + extension || SplitPathName(r.attachmentFile) == name + extension)
          return true;
    return false;
  };
  if (title.empty() || namesAnExportFile(title)) title = "rassegna";

  std::string contents(kChmContentsHead);
  bool pagesWritten = true;
  const int count = BuildChmContents(contents, records, folder, grouping, &pagesWritten);
  contents += kChmContentsFoot;
  const std::string hhc = folder + "/" + title + ".hhc";
  const std::string hhp = folder + "/" + title + ".hhp";
  const std::string chm = folder + "/" + title + ".chm";
  // Used on every way out from here on. Failures of unlink are ignored, since on an early exit
  // some of these files do not exist yet.
  auto cleanUp = [&] {
    for (const std::string& f : {hhc, hhp, chm}) ::unlink(f.c_str());
    for (int n = 1; n < count; ++n) ::unlink((folder + "/Ind" + std::to_string(n) + ".html").c_str());
  };
  if (!pagesWritten || !WriteBufferToFile(hhc, contents) || !WriteBufferToFile(hhp, BuildChmProject(title, records, count))) {
    result.detail = folder + ": the help project could not be written";
    cleanUp();
    return result;
  }
  std::string why;
  // The bare project name is enough because the compiler is started with `folder` as its work
  // folder.
  const int status = RunProgram(compiler, {title + ".hhp"}, folder, &why);
  if (status != 0) {
    result.detail = status < 0 ? why : compiler + " ended with status " + std::to_string(status);
    // Message 719 is for a compiler that could not be run; one that ran and ended with another
    // status is described by `detail` alone.
    if (status < 0) result.messageId = 719;
    cleanUp();
    return result;
  }
  // A zero exit status is not taken as proof; the compiled file must exist too.
  if (!std::filesystem::is_regular_file(chm, ec)) {
    result.detail = compiler + " wrote no compiled file";
    cleanUp();
    return result;
  }
  // The compiled file is written beside the target and takes its place only when
  // whole: a disk that refuses it leaves a file that was there as it was.
  std::string unread;
  const std::optional<std::string> compiled = ReadWholeFile(chm, &unread);
  int refused = 0;
  if (!compiled || !WriteUserFile(target, *compiled, &refused)) {
    result.detail = compiled ? WriteFailureText(refused) : chm + ": " + unread;
    cleanUp();
    return result;
  }
  cleanUp();
  result.ok = true;
  return result;
}

}  // namespace cv
