// The user guide's project against the program: every context number the windows
// use maps to a page of the book; the project reads as the viewer reads it; and every
// link, picture and contents entry of the guide stays inside the book.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/files.h"
#include "platform/help_contexts.h"

namespace cv {
namespace {

const std::string kHelpFolder = std::string(CV_RES_DIR) + "/help/";
const std::string kSources = std::string(CV_RES_DIR) + "/../src/";

std::string Read(const std::string& path) {
  auto text = ReadWholeFile(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

HelpProject BookProject() { return ParseHelpProject(Read(kHelpFolder + "clipvane.hhp")); }

TEST(HelpProjectFile, ReadsOptionsFilesMapAndAliases) {
  const HelpProject p = ParseHelpProject(
      "; a comment\r\n[OPTIONS]\r\nTitle=Guida\r\nDefault topic = start.html\r\n\r\n[FILES]\r\nstart.html\r\n"
      "a.html\r\n[MAP]\r\n#define IDH_A 131200\r\n#define IDH_HEX 0x30000\r\n#define IDH_BAD twelve\r\n"
      "garbage line\r\n[ALIAS]\r\nIDH_A = a.html\r\nIDH_HEX=start.html\r\n[WINDOWS]\r\nmain=x\r\n");
  EXPECT_EQ(p.options.at("title"), "Guida");
  EXPECT_EQ(p.DefaultTopic(), "start.html");
  EXPECT_EQ(p.files, (std::vector<std::string>{"start.html", "a.html"}));
  EXPECT_EQ(p.map, (std::map<std::string, int>{{"IDH_A", 131200}, {"IDH_HEX", 0x30000}}));
  EXPECT_EQ(p.PageOf(131200), "a.html");
  EXPECT_EQ(p.PageOf(0x30000), "start.html");
  EXPECT_EQ(p.PageOf(23), std::nullopt);
  EXPECT_EQ(ParseHelpProject("[FILES]\nfirst.html\n").DefaultTopic(), "first.html");
  EXPECT_EQ(ParseHelpProject("").DefaultTopic(), "");
}

// A context the windows use without a topic in the book fails here.
TEST(HelpBook, EveryContextTheProgramUsesMapsToAPageOfTheBook) {
  const HelpProject project = BookProject();
  const std::set<std::string> files(project.files.begin(), project.files.end());
  std::set<int> numbers;
  for (const HelpContextInfo& c : ProgramHelpContexts()) {
    EXPECT_TRUE(numbers.insert(c.number).second) << "context used twice: " << c.number;
    ASSERT_TRUE(project.map.count(c.name)) << c.name << " is not in [MAP]";
    EXPECT_EQ(project.map.at(c.name), c.number) << c.name;
    const auto page = project.PageOf(c.number);
    ASSERT_TRUE(page.has_value()) << c.name << " has no [ALIAS]";
    EXPECT_TRUE(files.count(*page)) << *page << " is not in [FILES]";
    EXPECT_TRUE(FileExists(kHelpFolder + *page)) << *page;
  }
  // And the book maps nothing the program does not use.
  for (const auto& [name, number] : project.map) EXPECT_TRUE(numbers.count(number)) << name << " is used by no window";
  // The numbers given for the option pages and sheets.
  for (int given : {133094, 133095, 133096, 133097, 131255, 133108, 196776, 196786, 198635, 198638, 198639, 198643,
                    133147, 18, 23})
    EXPECT_TRUE(project.PageOf(given).has_value()) << given;
}

// Every context constant the header declares is in the program's table, so that the
// test above sees it.
TEST(HelpBook, EveryDeclaredContextIsInTheProgramsTable) {
  const std::string header = Read(kSources + "platform/help_contexts.h");
  const std::string table = Read(kSources + "platform/help_contexts.cpp");
  const std::regex declared(R"(\n\s*(kHelp[A-Za-z]+) = )");
  int seen = 0;
  for (std::sregex_iterator it(header.begin(), header.end(), declared), end; it != end; ++it) {
    if ((*it)[1] == "kHelpResourceBase") continue;
    ++seen;
    EXPECT_NE(table.find("{" + (*it)[1].str() + ","), std::string::npos) << (*it)[1] << " is missing from the table";
  }
  EXPECT_EQ(seen, static_cast<int>(ProgramHelpContexts().size()));
}

// Links, pictures and contents entries resolve to files of the book (and anchors to
// their targets); nothing is loaded from the network; every page is listed and in the
// contents; pages declare their charset.
TEST(HelpBook, EveryLinkOfTheGuideResolvesInsideTheBook) {
  const HelpProject project = BookProject();
  std::set<std::string> listed(project.files.begin(), project.files.end());
  for (const auto& entry : std::filesystem::directory_iterator(kHelpFolder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".html") EXPECT_TRUE(listed.count(name)) << name << " is not in [FILES]";
  }
  const std::string contents = Read(kHelpFolder + project.options.at("contents file"));
  const std::regex link(R"re((?:href|src|value)\s*=\s*"([^"]*)")re", std::regex::icase);
  const std::regex anchor(R"re((?:id|name)\s*=\s*"([^"]*)")re", std::regex::icase);
  std::vector<std::string> sources = project.files;
  sources.push_back(project.options.at("contents file"));
  sources.push_back(project.options.at("index file"));
  for (const std::string& file : sources) {
    const std::string text = Read(kHelpFolder + file);
    if (file.ends_with(".html")) {
      EXPECT_NE(text.find("charset=utf-8"), std::string::npos) << file;
      EXPECT_NE(contents.find("\"" + file + "\""), std::string::npos) << file << " is not in the contents";
    }
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1];
      if (target.find("text/") == 0) continue;  // the charset of a meta tag
      const std::string attr = it->str();
      if (attr.rfind("value", 0) == 0 || attr.rfind("VALUE", 0) == 0) {
        // In the contents and index only the "Local" values name files.
        if (target.find(".htm") == std::string::npos) continue;
      }
      EXPECT_EQ(target.find("//"), std::string::npos) << file << ": " << target << " leaves the book";
      EXPECT_EQ(target.find(':'), std::string::npos) << file << ": " << target << " leaves the book";
      std::string fragment;
      if (const size_t hash = target.find('#'); hash != std::string::npos) {
        fragment = target.substr(hash + 1);
        target = target.substr(0, hash);
      }
      const std::string path = target.empty() ? file : target;
      ASSERT_TRUE(FileExists(kHelpFolder + path)) << file << " links to missing " << path;
      if (!target.empty() && target.ends_with(".html"))
        EXPECT_TRUE(listed.count(target)) << file << " links to " << target << " which is not in [FILES]";
      if (!fragment.empty()) {
        const std::string other = Read(kHelpFolder + path);
        bool found = false;
        for (std::sregex_iterator a(other.begin(), other.end(), anchor), e; a != e && !found; ++a)
          found = (*a)[1] == fragment;
        EXPECT_TRUE(found) << file << " links to the missing anchor " << path << "#" << fragment;
      }
    }
  }
}

TEST(HelpBook, TheUnavailableMessageNamesTheBook) {
  EXPECT_EQ(HelpBookUnavailableText("/x/clipvane.htb"),
            "La guida in linea non \xE8 disponibile: il file \"/x/clipvane.htb\" manca o \xE8 danneggiato.\n"
            "Reinstallare il programma per ripristinare la guida.");
}

}  // namespace
}  // namespace cv
