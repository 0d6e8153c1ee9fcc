// The user guide's project against the program: every context number the windows
// use maps to a page of the book; the project reads as the viewer reads it; and every
// link, picture and contents entry of the guide stays inside the book.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
    if (entry.path().extension() == ".html") {
      EXPECT_TRUE(listed.count(name)) << name << " is not in [FILES]";
    }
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
      if (!target.empty() && target.ends_with(".html")) {
        EXPECT_TRUE(listed.count(target)) << file << " links to " << target << " which is not in [FILES]";
      }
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

// The text of a page as the reader sees it: tags dropped, the few entities the guide
// uses written out.
std::string PageText(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&gt;", ">"}, {"&lt;", "<"},
                                          {"&middot;", "\xC2\xB7"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), character);
  }
  return text;
}

// A C++ string literal's text: its \xNN escapes as the bytes they stand for.
std::string LiteralText(const std::string& literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 3 < literal.size() && literal[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(literal.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (literal[i] == '\\' && i + 1 < literal.size()) {
      out += literal[++i];
    } else {
      out += literal[i];
    }
  }
  return out;
}

// Every window the user can open has an entry of its own name in the index, and the
// page the entry opens speaks of that window. The titles are read from the program's
// sources (each dialog's literal caption), with those whose caption comes from
// elsewhere named here.
// A name of the contents or the index as the viewer shows it: the character references
// ("&#224;") the files spell accented letters with, in UTF-8.
std::string WithoutReferences(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const size_t end = name.find(';', i);
    if (name.compare(i, 2, "&#") == 0 && end != std::string::npos) {
      const unsigned code = static_cast<unsigned>(std::stoul(name.substr(i + 2, end - i - 2)));
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      i = end;
    } else {
      out += name[i];
    }
  }
  return out;
}

TEST(HelpBook, EveryWindowIsDescribedOnAPageTheIndexFinds) {
  std::set<std::string> titles = {
      "Aggiungi un documento",        // the page monitor's second form (string 630)
      "Gestione Rassegne",            // the managers' captions (strings 115, 113)
      "Gestione Filtri",
      "Propriet\xC3\xA0 Rassegna",  // the sheets' captions (strings 747, 749)
      "Propriet\xC3\xA0 Filtro",
      "Impostazione email automatica",  // the mail entry's caption (string 642)
      "Archiviazione automatica",       // the archiving progress (string 151)
      "Rassegne inconsistenti",         // the start's warning, captioned "Attenzione"
      "Impossibile stabilire una connessione",  // the connection notice, captioned "Attenzione"
      "Le notizie di oggi",             // the agent's daily question
  };
  // Captions that are no window to describe: the generic caption of warnings (named
  // above by their heading), the splash and the main window, the hidden print frame.
  const std::set<std::string> notWindows = {"Attenzione", "Clipdesk", "Clipdesk - ", "print"};
  const std::regex caption(
      R"re((?:wxDialog|wxFrame)\(\s*[^,;]*,\s*[^,;]*,\s*(?:wxString::FromUTF8\(|Utf8\()?"((?:[^"\\]|\\.)+)")re");
  const std::regex retitle(R"re(SetTitle\(\s*(?:wxString::FromUTF8\(|Utf8\()?"((?:[^"\\]|\\.)+)")re");
  size_t fromSources = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources)) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = Read(entry.path().string());
    for (const std::regex* r : {&caption, &retitle})
      for (std::sregex_iterator it(text.begin(), text.end(), *r), end; it != end; ++it) {
        std::string title = LiteralText((*it)[1]);
        if (notWindows.count(title)) continue;
        if (title.ends_with("...")) title.resize(title.size() - 3);
        titles.insert(title);
        ++fromSources;
      }
  }
  EXPECT_GT(fromSources, 30u) << "the program's window captions were not found in " << kSources;

  const HelpProject project = BookProject();
  const std::string index = Read(kHelpFolder + project.options.at("index file"));
  std::map<std::string, std::string> pageOf;
  const std::regex item(R"re(<param name="Name" value="([^"]*)">\s*<param name="Local" value="([^"#]*))re");
  for (std::sregex_iterator it(index.begin(), index.end(), item), end; it != end; ++it)
    pageOf[WithoutReferences((*it)[1])] = (*it)[2];
  for (const std::string& title : titles) {
    const auto found = pageOf.find(title);
    if (found == pageOf.end()) {
      ADD_FAILURE() << "the index has no entry for the window \"" << title << "\"";
      continue;
    }
    EXPECT_NE(PageText(Read(kHelpFolder + found->second)).find(title), std::string::npos)
        << "the index sends \"" << title << "\" to " << found->second << ", which does not speak of it";
  }
}

// Every control a page's table names in bold (a label, a button, a menu item) is one the
// program shows: a text of its sources or string tables, mnemonics aside. Rows that
// describe a gesture ("Doppio clic", "Tasto destro") name it in plain type.
TEST(HelpBook, EveryControlAPageNamesIsOneOfTheProgram) {
  std::string program;
  for (const std::string& folder : {kSources, std::string(CV_RES_DIR) + "/strings/"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".cpp" || ext == ".h" || ext == ".txt") program += LiteralText(Read(entry.path().string())) + "\n";
    }
  program.erase(std::remove(program.begin(), program.end(), '&'), program.end());

  const std::regex firstCell(R"re(<tr><td valign="top">(.*?)</td>)re");
  const std::regex bold(R"re(<b>(.*?)</b>)re");
  const std::regex parts(" / |, ");
  size_t checked = 0;
  for (const std::string& file : BookProject().files) {
    const std::string html = Read(kHelpFolder + file);
    for (std::sregex_iterator row(html.begin(), html.end(), firstCell), end; row != end; ++row) {
      const std::string cell = (*row)[1];
      for (std::sregex_iterator b(cell.begin(), cell.end(), bold); b != end; ++b) {
        const std::string name = PageText((*b)[1]);
        for (std::sregex_token_iterator p(name.begin(), name.end(), parts, -1), last; p != last; ++p) {
          std::string label = *p;
          while (!label.empty() && (label.back() == '.' || label.back() == ':' || label.back() == ' ')) label.pop_back();
          if (label.empty()) continue;
          ++checked;
          EXPECT_NE(program.find(label), std::string::npos)
              << file << " names \"" << label << "\", which no window of the program shows";
        }
      }
    }
  }
  EXPECT_GT(checked, 100u);
}

TEST(HelpBook, TheUnavailableMessageNamesTheBook) {
  EXPECT_EQ(HelpBookUnavailableText("/x/clipvane.htb"),
            "La guida in linea non \xE8 disponibile: il file \"/x/clipvane.htb\" manca o \xE8 danneggiato.\n"
            "Reinstallare il programma per ripristinare la guida.");
}

}  // namespace
}  // namespace cv
