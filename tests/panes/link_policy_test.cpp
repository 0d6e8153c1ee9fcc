// The article pane's rules: "app:" words by page kind, navigations, the page policy,
// the engine's content rules and the reading of the program's own files, the keys
// that reach the main window and the context menu.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "../tools/waiting_fifo_writer.h"
#include "panes/article_pane.h"
#include "panes/link_policy.h"
#include "retrieval/page_markers.h"

namespace cv {
namespace {

// A command of 0 means that the word does nothing on that kind of page.
struct WordCase {
  const char* word;
  PageKind kind;
  int command;
};

class AppWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(AppWords, ByPageKind) { EXPECT_EQ(AppLinkCommand(GetParam().word, GetParam().kind), GetParam().command); }

// The reload word works on the home page and on articles, the other words on the home page alone.
// Words match by exact case, so "INFO" and "Ricarica" give 0.
INSTANTIATE_TEST_SUITE_P(Cases, AppWords,
                         ::testing::Values(WordCase{"info", PageKind::kHome, 40007},
                                           WordCase{"options", PageKind::kHome, 32782},
                                           WordCase{"connect", PageKind::kHome, 32783},
                                           WordCase{"query", PageKind::kHome, 32784},
                                           WordCase{"ricarica", PageKind::kHome, 40081},
                                           WordCase{"ricarica", PageKind::kArticle, 40081},
                                           WordCase{"info", PageKind::kArticle, 0},
                                           WordCase{"connect", PageKind::kArticle, 0},
                                           WordCase{"ricarica", PageKind::kAttachment, 0},
                                           WordCase{"ricarica", PageKind::kOther, 0},
                                           WordCase{"INFO", PageKind::kHome, 0},
                                           WordCase{"Ricarica", PageKind::kArticle, 0},
                                           WordCase{"unknown", PageKind::kHome, 0},
                                           WordCase{"", PageKind::kHome, 0}));

// The last two fields default to false, so a row names them just where a web link is handed on or
// refused for its length.
struct NavCase {
  const char* name;
  NavigationRequest request;
  PageKind kind;
  bool allow;
  int command;
  bool reopen;
  bool browser = false;  // handed to the desktop's browser
  bool tooLong = false;  // refused for its length, and said so
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, Decides) {
  // The pending, current and attachment addresses all differ, so when a case is allowed its
  // address tells which of the three let it through.
  NavigationContext context;
  context.shownKind = GetParam().kind;
  context.pendingAddress = "file:///t/CVT00001.HTML#cvfind";
  context.currentAddress = "file:///t/CVT00002.HTML";
  context.attachmentAddress = "file:///t/CVT00003.pdf";
  const NavigationDecision d = DecideNavigation(GetParam().request, context);
  EXPECT_EQ(d.allow, GetParam().allow);
  EXPECT_EQ(d.command, GetParam().command);
  EXPECT_EQ(d.reopenCurrent, GetParam().reopen);
  EXPECT_EQ(d.openInBrowser, GetParam().browser);
  EXPECT_EQ(d.tooLong, GetParam().tooLong);
}

// The fixed part is 21 characters long, so the whole link has exactly kMaxWebAddressLength
// characters. The link below is built from this one, so it must stay after it: globals in a file
// are initialised from top to bottom.
const std::string kLongestLink = "https://example.com/?" + std::string(kMaxWebAddressLength - 21, 'q');
const std::string kTooLongLink = kLongestLink + "q";

// The flags after the address are, in order, click, reload, redirect and form. These helpers set
// at most one, so the rows that build a NavigationRequest themselves are the reloads and
// redirects.
NavigationRequest Click(const char* address) { return {address, true, false, false}; }
NavigationRequest ByPage(const char* address) { return {address, false, false, false}; }
NavigationRequest Form(const char* address) { return {address, false, false, false, true}; }

// Each row ends with allow, command, reopen, and then browser and tooLong where they matter. A
// clicked "app:" link is refused as a navigation and reopens the page even when its word gives no
// command, as "app:info" does on an article. The address of the pane's own load passes when the
// page loads it, but not when a form sends to it. A redirect may go on to a web address, not to a
// file.
INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavCase{"ClickedReloadWordOnArticle", Click("app:ricarica"), PageKind::kArticle, false, 40081, true},
        NavCase{"ClickedWordInCapitalsPrefix", Click("APP:ricarica"), PageKind::kArticle, false, 40081, true},
        NavCase{"ClickedHomeWordOnArticleIsNotPosted", Click("app:info"), PageKind::kArticle, false, 0, true},
        NavCase{"ClickedUnknownWordReopens", Click("app:nothing"), PageKind::kHome, false, 0, true},
        NavCase{"ClickedHomeWordOnHome", Click("app:options"), PageKind::kHome, false, 32782, true},
        NavCase{"AppLinkFromPageIsIgnored", ByPage("app:info"), PageKind::kHome, false, 0, false},
        NavCase{"AppLinkByRedirectIsIgnored", NavigationRequest{"app:info", true, false, true}, PageKind::kHome,
                false, 0, false},
        NavCase{"ThePanesOwnLoad", ByPage("file:///t/CVT00001.HTML#cvfind"), PageKind::kArticle, true, 0, false},
        NavCase{"ReloadOfTheShownPage", NavigationRequest{"file:///t/CVT00002.HTML", false, true, false},
                PageKind::kArticle, true, 0, false},
        NavCase{"ReloadOfAnotherPage", NavigationRequest{"file:///etc/passwd", false, true, false},
                PageKind::kArticle, false, 0, false},
        NavCase{"TheFramedAttachment", ByPage("file:///t/CVT00003.pdf"), PageKind::kAttachment, true, 0, false},
        NavCase{"ClickedWebLinkGoesToTheDesktopBrowser", Click("https://example.com/a"), PageKind::kArticle, false, 0,
                false, true},
        NavCase{"ClickedPlainWebLinkGoesToTheDesktopBrowser", Click("HTTP://example.com/a"), PageKind::kOther, false,
                0, false, true},
        NavCase{"ClickedLinkOfTheLongestLengthGoesToTheDesktopBrowser", Click(kLongestLink.c_str()),
                PageKind::kArticle, false, 0, false, true},
        NavCase{"ClickedLinkOneCharacterLongerIsRefusedAndSaidSo", Click(kTooLongLink.c_str()), PageKind::kArticle,
                false, 0, false, false, true},
        NavCase{"FormToTheWeb", Form("https://example.com/f?q=1"), PageKind::kArticle, false, 0, false},
        NavCase{"FormToAnAppWord", Form("app:ricarica"), PageKind::kArticle, false, 0, false},
        NavCase{"FormToTheShownPage", Form("file:///t/CVT00002.HTML?q=1"), PageKind::kArticle, false, 0, false},
        NavCase{"FormToThePanesOwnLoad", Form("file:///t/CVT00001.HTML#cvfind"), PageKind::kArticle, false, 0, false},
        NavCase{"ClickedAnchorOfTheShownPage", Click("file:///t/CVT00002.HTML#note"), PageKind::kArticle, true, 0,
                false},
        NavCase{"ClickedLocalFile", Click("file:///etc/passwd"), PageKind::kArticle, false, 0, false},
        NavCase{"ClickedScriptAddress", Click("javascript:alert(1)"), PageKind::kArticle, false, 0, false},
        NavCase{"ClickedDataAddress", Click("data:text/html,x"), PageKind::kArticle, false, 0, false},
        NavCase{"PageRefreshToTheWeb", ByPage("http://tracker.example/x"), PageKind::kArticle, false, 0, false},
        NavCase{"RedirectToTheWeb", NavigationRequest{"https://example.com/b", false, false, true},
                PageKind::kOther, true, 0, false},
        NavCase{"RedirectToAFile", NavigationRequest{"file:///etc/passwd", false, false, true}, PageKind::kOther,
                false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Addresses, ArticlePagesSchemesAndWebAddresses) {
  EXPECT_TRUE(IsArticlePageAddress("file:///tmp/x/CVT01234.HTML#cvfind"));
  // The extension counts by case: the pane's pages end in capital ".HTML".
  EXPECT_FALSE(IsArticlePageAddress("file:///tmp/x/CVT01234.html"));
  EXPECT_FALSE(IsArticlePageAddress("about:blank"));
  EXPECT_EQ(AddressScheme("HTTPS://a"), "https");
  // A drive letter reads as a one-letter scheme, so a Windows path is not mistaken for an address
  // without one.
  EXPECT_EQ(AddressScheme("C:\\x"), "c");
  EXPECT_EQ(AddressScheme("no scheme"), "");
  // A space before the colon means there is no scheme, even though a colon follows.
  EXPECT_EQ(AddressScheme("a b:c"), "");
  EXPECT_TRUE(IsWebAddress("http://a"));
  EXPECT_FALSE(IsWebAddress("file:///a"));
  EXPECT_FALSE(IsWebAddress("javascript:x"));
}

// Log lines keep the start of a long address and say how long it was.
TEST(Addresses, LogLinesCutLongAddresses) {
  EXPECT_EQ(AddressForLog("https://a.example/x"), "https://a.example/x");
  // The address is a little over 3 MiB, so a log line that kept it whole would be just as long.
  // The count in the line is that of the full address, not of the 200 characters kept.
  const std::string huge = "https://a.example/?" + std::string(3 << 20, 'q');
  const std::string line = AddressForLog(huge);
  EXPECT_EQ(line, huge.substr(0, 200) + "... (" + std::to_string(huge.size()) + " characters)");
  // Exactly 200 characters is still short enough to stay whole, without a count.
  EXPECT_EQ(AddressForLog(std::string(200, 'x')), std::string(200, 'x'));
}

// The last field is the byte offset at which the policy element must begin in the changed page.
struct PolicyCase {
  const char* name;
  std::string page;
  size_t at;
};

class PolicyPlace : public ::testing::TestWithParam<PolicyCase> {};

// The policy is the page's first element: after a document type that opens the page,
// else at the very start, whatever the page holds further on.
TEST_P(PolicyPlace, FirstInTheHead) {
  // InsertPagePolicy edits the string in place and the test parameter is constant, so the test
  // works on a copy.
  std::string page = GetParam().page;
  InsertPagePolicy(page, PageKind::kArticle);
  EXPECT_EQ(page.find("<meta id=\"cv-page-policy\""), GetParam().at) << page;
}

// Offsets count everything kept in front. "<!DOCTYPE html>" is 15 bytes; a space, a carriage
// return and a line feed before it make 18. The XML declaration is 21, its line feed 1 and the
// long document type 50, together 72. A byte order mark takes 3. A document type that follows a
// comment does not count as opening the page, so the policy goes to 0, ahead of both.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyPlace,
    ::testing::Values(PolicyCase{"BeforeTheHtmlTag", "<html><HEAD lang=it><title>x</title></HEAD>", 0},
                      PolicyCase{"AfterTheDocumentType", "<!DOCTYPE html><body><header>x</header></body>", 15},
                      PolicyCase{"AfterALowerCaseDocumentTypeAndSpace", " \r\n<!doctype html>\f<p>", 18},
                      PolicyCase{"AfterAnXmlDeclarationAndDocumentType",
                                 "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\"><html>",
                                 72},
                      PolicyCase{"AfterAByteOrderMark", "\xEF\xBB\xBF<p>text</p>", 3},
                      PolicyCase{"HeadInACommentIsNotTheHead", "<!-- <head> --><html><head>", 0},
                      PolicyCase{"HeadInAnAttributeIsNotTheHead", "<p title=\"<head>\">x</p><img src=x>", 0},
                      PolicyCase{"HeadInATextAreaIsNotTheHead", "<textarea><head></textarea>", 0},
                      PolicyCase{"QuotedBracketInTheHeadTag", "<head data-x=\">\"><link rel=stylesheet href=a>", 0},
                      PolicyCase{"DocumentTypeInAnAttribute", "<p title=\"<!DOCTYPE html>\">", 0},
                      PolicyCase{"DocumentTypeAfterAComment", "<!-- x --><!DOCTYPE html><p>", 0},
                      PolicyCase{"AtTheStart", "<p>text</p>", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PagePolicies, NoScriptNoNetworkFramesOnlyForAttachments) {
  const std::string article = PagePolicy(PageKind::kArticle);
  EXPECT_NE(article.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(article.find("script-src 'none'"), std::string::npos);
  EXPECT_NE(article.find("frame-src 'none'"), std::string::npos);
  EXPECT_NE(article.find("form-action 'none'"), std::string::npos);
  // Without web loads the policy must not name a web scheme at all; the search for "http" covers
  // "https" too.
  EXPECT_EQ(article.find("http"), std::string::npos);
  // An attachment is shown inside a frame, so its policy opens frames, but for the program's own
  // scheme and not for the web.
  EXPECT_NE(PagePolicy(PageKind::kAttachment).find("frame-src clipvane:"), std::string::npos);
}

// The two flags are the loads that the option bits must lead to.
struct LoadsCase {
  const char* name;
  int htmlOptions;
  bool pictures, media;
};

class WebLoadsByOptions : public ::testing::TestWithParam<LoadsCase> {};

// Pictures follow "Visualizza immagini"; media need both the film and the sound box.
// The page policy and the engine's rules let in exactly those, from http and https.
TEST_P(WebLoadsByOptions, PolicyAndRulesLetInWhatTheOptionsAllow) {
  const WebLoads loads = WebLoadsFromOptions(GetParam().htmlOptions);
  EXPECT_EQ(loads.pictures, GetParam().pictures);
  EXPECT_EQ(loads.media, GetParam().media);

  const std::string policy = PagePolicy(PageKind::kArticle, loads);
  // Comparing the search result with the flag checks both directions: the source list is there
  // when the option allows it and missing when it does not.
  EXPECT_EQ(policy.find("img-src clipvane: data: http: https:;") != std::string::npos, loads.pictures) << policy;
  EXPECT_EQ(policy.find("media-src clipvane: http: https:;") != std::string::npos, loads.media) << policy;
  // These parts stay the same whatever the options say.
  for (const char* closed : {"default-src 'none'", "script-src 'none'", "object-src 'none'", "frame-src 'none'",
                             "style-src 'unsafe-inline' clipvane:;", "font-src clipvane: data:;"})
    EXPECT_NE(policy.find(closed), std::string::npos) << closed;

  const std::string rules = ContentRules(loads);
  // The rule that blocks every address must come first. The later rules cancel the ones before
  // them, so an exception placed ahead of the block would have no effect. Searching backwards from
  // position 0 tests for a prefix.
  EXPECT_EQ(rules.rfind("[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"block\"}}", 0), 0u) << rules;
  for (const char* local : {"^data:", "^about:"})
    EXPECT_NE(rules.find(std::string("{\"url-filter\":\"") + local + "\"},\"action\":{\"type\":\"ignore-previous-rules\"}"),
              std::string::npos)
        << local;
  // No local file at all without the program's areas.
  EXPECT_EQ(rules.find("file:"), std::string::npos) << rules;
  EXPECT_EQ(rules.find("clipvane:"), std::string::npos) << rules;
  // Web exceptions are tied to a resource type, so letting pictures in does not open the web for
  // other kinds of load.
  const auto lets = [&](const char* type) {
    return rules.find(std::string("{\"url-filter\":\"^https?://\",\"resource-type\":[\"") + type +
                      "\"]},\"action\":{\"type\":\"ignore-previous-rules\"}") != std::string::npos;
  };
  EXPECT_EQ(lets("image"), loads.pictures);
  EXPECT_EQ(lets("media"), loads.media);
  // No exception may mention these types, so the opening block keeps holding for them.
  EXPECT_EQ(rules.find("popup"), std::string::npos);
  EXPECT_EQ(rules.find("style-sheet"), std::string::npos);
  EXPECT_EQ(rules.find("font"), std::string::npos);
  EXPECT_EQ(rules.back(), ']');
  // The name depends on the loads alone: the same options must give the same name again.
  EXPECT_EQ(ContentRulesName(loads), ContentRulesName(WebLoadsFromOptions(GetParam().htmlOptions)));
}

// Each row from 2032 clears one bit. Films and sounds share one media permission, so clearing
// either closes it. 0x70 is 2032 without 0x780 and gives the same loads, so those upper bits play
// no part.
INSTANTIATE_TEST_SUITE_P(Cases, WebLoadsByOptions,
                         ::testing::Values(LoadsCase{"TheDefaultLetsPicturesAndMediaIn", 2032, true, true},
                                           LoadsCase{"NoPictures", 2032 & ~kHtmlShowPictures, false, true},
                                           LoadsCase{"NoFilms", 2032 & ~kHtmlPlayVideos, true, false},
                                           LoadsCase{"NoSounds", 2032 & ~kHtmlPlaySounds, true, false},
                                           LoadsCase{"Nothing", 0, false, false},
                                           LoadsCase{"ScriptsBitsChangeNothing", 0x70, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rules of the program's own files, tried with a regular-expression engine on the
// addresses a page can ask for (the engine's pattern dialect is a subset of
// ECMAScript's); the program serves exactly the files they let through, and no file:
// address loads at all.
TEST(LocalFileRules, OnlyThePagesAndFilesOfTheProgramsOwnPlaces) {
  // The temporary folder's name holds a dot and a space on purpose. The dot must match literally
  // in the pattern, or "clipvane-aXB" would pass too, and the space must appear as "%20" in
  // addresses.
  const LocalFileAreas areas{"/tmp/clipvane-a.B 1/", "/home/u/.local/share/Clipvane/Data/HOME/"};
  const std::string rules = ContentRules(WebLoads{true, true}, areas);
  EXPECT_EQ(rules.find("file:"), std::string::npos) << rules;
  std::vector<std::regex> allowed;
  for (size_t at = rules.find("\"url-filter\":\"^clipvane:"); at != std::string::npos;
       at = rules.find("\"url-filter\":\"^clipvane:", at + 1)) {
    // The key with its quotes, the colon and the opening quote take 14 characters, so the pattern
    // starts there.
    const size_t from = at + 14;
    std::string pattern;
    // The pattern sits in a JSON string, where a backslash is doubled. Dropping the first of each
    // pair gives back the expression that the engine will see.
    for (size_t i = from; rules[i] != '"'; ++i) {
      if (rules[i] == '\\') ++i;  // JSON escape
      pattern += rules[i];
    }
    allowed.emplace_back(pattern);
    // The engine ignores case unless this flag is set, while std::regex heeds it by default. The
    // matches below would therefore not notice a missing flag.
    EXPECT_NE(rules.find("\"url-filter-is-case-sensitive\":true", from), std::string::npos);
  }
  // Fewer patterns than this would make the refusals below pass for the wrong reason, so the test
  // stops here.
  ASSERT_EQ(allowed.size(), 3u) << rules;
  const auto loads = [&](const std::string& address) {
    // The search may match anywhere in the address, so the patterns must carry their own anchors.
    // Without one at the end, "CVT01234.HTML/x" would match by its beginning.
    for (const std::regex& r : allowed)
      if (std::regex_search(address, r)) return true;
    return false;
  };
  const std::string temp = "clipvane:///tmp/clipvane-a.B%201/";
  const std::string home = "clipvane:///home/u/.local/share/Clipvane/Data/HOME/";
  // Each address comes with the steps below the area's folder that the program must read from it.
  // A fragment such as "#cvfind" is not part of the file's name.
  const std::vector<std::pair<std::string, std::vector<std::string>>> yes = {
      {temp + "CVT01234.HTML", {"CVT01234.HTML"}},
      {temp + "CVT01234.pdf", {"CVT01234.pdf"}},
      {temp + "CVT99999.HTM", {"CVT99999.HTM"}},
      {temp + "CVT01234.HTML#cvfind", {"CVT01234.HTML"}},
      {temp + "CVTa1B2c3/240305_12.htm", {"CVTa1B2c3", "240305_12.htm"}},
      {home + "home.htm", {"home.htm"}},
      {home + "img/logo.gif", {"img", "logo.gif"}}};
  for (const auto& [address, steps] : yes) {
    EXPECT_TRUE(loads(address)) << address;
    const std::optional<LocalPageFile> file = LocalPageFileOf(address, areas);
    // The optional is dereferenced next, so a missing value has to end the test.
    ASSERT_TRUE(file.has_value()) << address;
    EXPECT_EQ(file->folder, address.rfind(temp, 0) == 0 ? areas.tempFolder : areas.homeFolder) << address;
    EXPECT_EQ(file->steps, steps) << address;
  }
  // The engine's patterns and the program's own reading must agree on every refusal. Among them
  // are a slash written as "%2F", which would hide a step inside a name, a query, a raw space, a
  // name with four digits, a deeper folder, the bare home folder, and the scheme in capitals.
  for (const std::string& no : std::vector<std::string>{"file:///dev/zero", "file:///dev/urandom", "file:///etc/passwd",
        "clipvane:///dev/zero", "clipvane:///etc/passwd", "file:///tmp/clipvane-a.B%201/CVT01234.HTML",
        "clipvane:///proc/self/environ", temp + "fuori.css", temp + "CVT0123.HTML", temp + "cvt01234.HTML",
        temp + "CVT01234.HTML/x", temp + "CVT01234.HTML%2F..%2F..%2F..%2Fdev%2Fzero",
        temp + "CVTa1B2c3/..%2F..%2Fetc%2Fpasswd", temp + "CVTa1B2c3/x/y.htm", temp + "CVT01234.HTML?x",
        "clipvane:///tmp/clipvane-a.B 1/CVT01234.HTML", "clipvane:///tmp/clipvane-aXB%201/CVT01234.HTML",
        home + "..%2F..%2Fsecret", home, "clipvane:///home/u/.local/share/x", "CLIPVANE:///dev/zero"}) {
    EXPECT_FALSE(loads(no)) << no;
    EXPECT_FALSE(LocalPageFileOf(no, areas).has_value()) << no;
  }
  // The engine takes the dot steps out of an address before it asks; the program's own
  // reading refuses them all the same.
  for (const std::string& dots : {home + "../secret", home + "img/./logo.gif", temp + "CVTa1B2c3/.."})
    EXPECT_FALSE(LocalPageFileOf(dots, areas).has_value()) << dots;
  // The areas are part of the name, so rules made for one pair of folders are not taken for those
  // of another. Changing the home folder alone is enough to change it.
  EXPECT_NE(ContentRulesName(WebLoads{true, true}, areas), ContentRulesName(WebLoads{true, true}));
  EXPECT_NE(ContentRulesName(WebLoads{true, true}, areas),
            ContentRulesName(WebLoads{true, true}, LocalFileAreas{areas.tempFolder, "/other/HOME/"}));
}

// The program's own files are read only as regular files reached without a symbolic
// link at any step below the area's folder, and never wait: a FIFO with no writer, a
// link to a device, to a file outside or to another folder, and a folder named like a
// file are refused at once.
TEST(LocalFileRules, OnlyRegularFilesReachedWithoutALinkAreRead) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char made[] = "/tmp/cv-page-files-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string area = std::string(made) + "/area/", outside = std::string(made) + "/fuori/";
  ASSERT_EQ(::mkdir(area.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((area + "CVTabc").c_str(), 0700), 0);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before anything reads it.
  std::ofstream(area + "CVT00001.HTML") << "<p>pagina</p>";
  std::ofstream(area + "CVTabc/pagina.htm") << "<p>dentro</p>";
  std::ofstream(outside + "segreto.css") << "p{}";
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
  // the test here.
  ASSERT_EQ(::mkfifo((area + "CVT00002.css").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (area + "CVT00003.png").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "segreto.css").c_str(), (area + "CVT00004.css").c_str()), 0);
  // Here the link is a folder on the way and not the last step; a check of the last name alone
  // would miss it, since the file behind it is a regular one.
  ASSERT_EQ(::symlink(outside.c_str(), (area + "CVTlink").c_str()), 0);
  ASSERT_EQ(::mkdir((area + "CVT00005.woff").c_str(), 0700), 0);
  // "CVT00006.svg" is not created, so it stands for a missing file. An empty list of steps names
  // the area's folder itself and is refused too.
  const struct {
    std::vector<std::string> steps;
    bool read;
  } cases[] = {{{"CVT00001.HTML"}, true},          {{"CVTabc", "pagina.htm"}, true}, {{"CVT00002.css"}, false},
               {{"CVT00003.png"}, false},           {{"CVT00004.css"}, false},        {{"CVTlink", "segreto.css"}, false},
               {{"CVT00005.woff"}, false},          {{"CVT00006.svg"}, false},        {{}, false}};
  for (const auto& c : cases) {
    // Calling back() on an empty vector is undefined, so the case without steps gets a name of its
    // own.
    const std::string name = c.steps.empty() ? "(none)" : c.steps.back();
    const int fd = OpenLocalPageFile(LocalPageFile{area, c.steps});
    EXPECT_EQ(fd >= 0, c.read) << name;
    if (fd >= 0) {
      char first = 0;
      EXPECT_EQ(::read(fd, &first, 1), 1) << name;
      // Both pages that may be read begin with '<' and the file outside with 'p', so the first
      // byte shows that the right file was opened.
      EXPECT_EQ(first, '<') << name;
      ::close(fd);
    }
  }
  // Removal deletes the symbolic links themselves and does not follow them to the device.
  std::filesystem::remove_all(made);
}

// The last step is looked at before anything opens it: a writer waiting on a FIFO is
// never let in, and a file larger than its kind's limit (a sparse one of 20 GB named
// as a picture, a page the pane never writes so large) is refused as missing, while an
// attachment in a "CVT" folder may be as large as an attachment is.
TEST(LocalFileRules, NothingButARegularFileWithinItsLimitIsOpened) {
  char made[] = "/tmp/cv-page-limits-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string area = std::string(made) + "/";
  ASSERT_EQ(::mkdir((area + "CVTabc").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((area + "CVT00001.css").c_str(), 0600), 0);
  // A file of `size` bytes that begins with '<' and holds little on the disk.
  const auto sparse = [&](const std::string& name, uint64_t size) {
    const int fd = ::open((area + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, "<", 1), 1);
    // Growing a file this way leaves a hole that reads as zeros, so the sizes below cost almost no
    // disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << name;
    ::close(fd);
  };
  // The suffix matters: 20 shifted by 30 does not fit in a 32-bit int.
  sparse("CVT00002.png", 20ull << 30);
  // This pair brackets the page limit: one byte over is refused, the limit itself is accepted.
  sparse("CVT00003.htm", kMaxLocalPageBytes + 1);
  sparse("CVT00004.htm", kMaxLocalPageBytes);
  // The limit follows the place and not the extension: a ".htm" inside a "CVT" folder is an
  // attachment and may reach kMaxLocalFileBytes. The next file is one byte over.
  sparse("CVTabc/allegato.htm", kMaxLocalFileBytes);
  sparse("CVTabc/troppo.pdf", kMaxLocalFileBytes + 1);
  {
    // The block ends the writer's life before the size cases run and the folder is removed.
    test::WaitingFifoWriter writer(area + "CVT00001.css");
    // The writer must already be blocked in its open. Otherwise the check below could come too
    // early and prove nothing.
    ASSERT_TRUE(writer.WaitUntilWaiting());
    EXPECT_LT(OpenLocalPageFile(LocalPageFile{area, {"CVT00001.css"}}), 0);
    // Any open for reading, even a non-blocking one that is closed at once, would release the
    // writer. That it still waits shows that the FIFO was refused without being opened.
    EXPECT_TRUE(writer.Waiting()) << "the writer waiting on the FIFO was let in";
  }
  const struct {
    std::vector<std::string> steps;
    bool read;
  } cases[] = {{{"CVT00002.png"}, false},
               {{"CVT00003.htm"}, false},
               {{"CVT00004.htm"}, true},
               {{"CVTabc", "allegato.htm"}, true},
               {{"CVTabc", "troppo.pdf"}, false}};
  for (const auto& c : cases) {
    const int fd = OpenLocalPageFile(LocalPageFile{area, c.steps});
    EXPECT_EQ(fd >= 0, c.read) << c.steps.back();
    if (fd >= 0) ::close(fd);
  }
  std::filesystem::remove_all(made);
}

// Two flags give four combinations, and a shared name would shrink the set. This plain test is a
// suite apart from the parameterised one, which is registered under the prefix "Cases".
TEST(WebLoadsByOptions, EachSetHasARuleNameOfItsOwn) {
  std::set<std::string> names;
  for (bool pictures : {false, true})
    for (bool media : {false, true}) names.insert(ContentRulesName(WebLoads{pictures, media}));
  EXPECT_EQ(names.size(), 4u);
}

// A row with kNone expects command 0, which leaves the key to the page.
struct KeyCase {
  int key;
  bool ctrl, shift;
  BrowserKeyAction action;
  int command;
};

class BrowserKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BrowserKeys, Table) {
  const BrowserKey k = LookupBrowserKey(GetParam().key, GetParam().ctrl, GetParam().shift);
  EXPECT_EQ(k.action, GetParam().action);
  EXPECT_EQ(k.command, GetParam().command);
}

using A = BrowserKeyAction;
// Shift does not get in the way of Ctrl+Down, and F6 works without Ctrl but gives another command
// when Ctrl and Shift are held. Delete has an action of its own and carries no command. Copy and
// select all, Ctrl+C and Ctrl+A, are left to the page, as are plain letters and arrows.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserKeys,
                         ::testing::Values(KeyCase{kKeyPageUp, true, false, A::kCommand, 32821},
                                           KeyCase{kKeyPageDown, true, false, A::kCommand, 32820},
                                           KeyCase{kKeyUp, true, false, A::kCommand, 32819},
                                           KeyCase{kKeyDown, true, true, A::kCommand, 32818},
                                           KeyCase{kKeyDelete, true, false, A::kDeleteArticles, 0},
                                           KeyCase{'B', true, false, A::kCommand, 32810},
                                           KeyCase{'M', true, false, A::kCommand, 32807},
                                           KeyCase{'N', true, false, A::kCommand, 32817},
                                           KeyCase{'P', true, false, A::kCommand, 57607},
                                           KeyCase{'Q', true, false, A::kCommand, 32816},
                                           KeyCase{'S', true, false, A::kCommand, 32835},
                                           KeyCase{kKeyF6, false, false, A::kCommand, 57680},
                                           KeyCase{kKeyF6, true, true, A::kCommand, 57681},
                                           KeyCase{'P', false, false, A::kNone, 0},
                                           KeyCase{'C', true, false, A::kNone, 0},
                                           KeyCase{'A', true, false, A::kNone, 0},
                                           KeyCase{kKeyUp, false, false, A::kNone, 0}));

// The empty braces leave every field false: nothing special lies under the pointer. One true field
// is enough to keep the list's menu away.
TEST(ContextMenu, PlainPageGetsTheListMenu) {
  EXPECT_TRUE(UseArticleListMenu({}));
  EXPECT_FALSE(UseArticleListMenu({.link = true}));
  EXPECT_FALSE(UseArticleListMenu({.image = true}));
  EXPECT_FALSE(UseArticleListMenu({.media = true}));
  EXPECT_FALSE(UseArticleListMenu({.selection = true}));
  EXPECT_FALSE(UseArticleListMenu({.editable = true}));
}

TEST(PaneState, HomePageOnlyTheFirstTimeUnlessAsked) {
  const std::string missing = "/nonexistent/HOME/home.htm";
  // The file merely has to exist, since its path is compared and its content is not. The macro
  // must expand to a string literal for the two parts to join.
  const std::string present = CV_FIXTURES_DIR "/../../README.md";
  bool still = true;
  // The flag is passed by reference and cleared when the home page is really given. A missing file
  // leaves it set, so the page can still appear at a later first showing.
  EXPECT_EQ(HomePageAddress(true, still, missing), "about:blank");
  EXPECT_TRUE(still);
  EXPECT_EQ(HomePageAddress(true, still, present), present);
  EXPECT_FALSE(still);
  EXPECT_EQ(HomePageAddress(true, still, present), "about:blank");
  // With false as the first argument the flag no longer matters, and the page comes back although
  // it was shown before.
  EXPECT_EQ(HomePageAddress(false, still, present), present);
  EXPECT_EQ(HomePageAddress(false, still, missing), "about:blank");
}

TEST(PaneState, ANonArticlePageLeavesThePaneWithoutArticle) {
  ArticlePaneState s;
  s.reviewId = 4;
  s.changed = true;
  // An article page keeps the review number but drops the mark of unsaved changes, which belonged
  // to the page before it.
  OnPageCommitted(s, "file:///t/CVT00001.HTML");
  EXPECT_EQ(s.reviewId, 4);
  EXPECT_FALSE(s.changed);
  // "CVT" in a web address does not make it an article page, so the review goes to -1 and the
  // buttons are disabled.
  OnPageCommitted(s, "https://example.com/CVT");
  EXPECT_EQ(s.reviewId, -1);
  EXPECT_FALSE(s.ButtonsEnabled());
}

TEST(PaneState, AutomaticMarksAfterALoad) {
  ArticlePaneState s;
  s.keywordHighlight = true;
  s.highlightAtShow = 1;
  // A call with false must not use up the marking: the next one, with true, still gets it.
  EXPECT_FALSE(TakeAutomaticHighlight(s, false));
  EXPECT_TRUE(TakeAutomaticHighlight(s, true));
  EXPECT_EQ(s.highlightCheck, 1);
  // The call before set highlightCheck to 1, and that blocks a second automatic marking.
  EXPECT_FALSE(TakeAutomaticHighlight(s, true));
  // The check is cleared first, so the refusal that follows can be put down to highlightAtShow
  // being 0.
  s.highlightCheck = 0;
  s.highlightAtShow = 0;
  EXPECT_FALSE(TakeAutomaticHighlight(s, true));
}

TEST(PaneLayout, TheHeaderStripAndItsControls) {
  // The margin is 7: 800 - 14 = 786 wide, and the page starts at 7 + 54 = 61 and ends at 593. The
  // buttons are placed from the right: convert at 760, colour at 760 - 33 = 727, highlight at 702,
  // find at 677. The title stops 7 short of find.
  const ArticlePaneLayout l = LayoutArticlePane(800, 600, 16);
  EXPECT_EQ(l.headerHeight, 54);
  EXPECT_EQ(l.header, (PaneRect{7, 7, 786, 54}));
  EXPECT_EQ(l.browser, (PaneRect{7, 61, 786, 532}));
  EXPECT_EQ(l.title, (PaneRect{17, 11, 653, 25}));
  EXPECT_EQ(l.source, (PaneRect{17, 36, 220, 18}));
  EXPECT_EQ(l.find, (PaneRect{677, 22, 25, 25}));
  EXPECT_EQ(l.highlight, (PaneRect{702, 22, 25, 25}));
  EXPECT_EQ(l.colour, (PaneRect{727, 22, 33, 25}));
  EXPECT_EQ(l.convert, (PaneRect{760, 22, 25, 25}));
  // A larger font makes a taller header; so do taller buttons.
  EXPECT_EQ(LayoutArticlePane(800, 600, 22).headerHeight, 58);
  // A font height of 0 does not collapse the source line, which gets a height of 30.
  EXPECT_EQ(LayoutArticlePane(800, 600, 0).source.height, 30);
  const ArticlePaneLayout tall = LayoutArticlePane(800, 600, 16, 34, 32);
  // Buttons 7 higher than the usual 25 make the header 7 higher, 54 + 7 = 61.
  EXPECT_EQ(tall.headerHeight, 61);
  EXPECT_EQ(tall.convert, (PaneRect{751, 26, 34, 32}));
  // The colour button is 8 wider than the others, so 42 beside 34, which puts find at 641 and
  // makes the title 617 wide.
  EXPECT_EQ(tall.find.x, 751 - 34 - 42 - 34);
  EXPECT_EQ(tall.title.width, tall.find.x - 24);
  // The pane's notice takes the top of the page's place.
  const ArticlePaneLayout noticed = LayoutArticlePane(800, 600, 16, 25, 25, 30);
  // The notice takes its 30 from the page alone: 61 + 30 = 91 and 532 - 30 = 502, so the bottom
  // edge stays at 593.
  EXPECT_EQ(noticed.notice, (PaneRect{7, 61, 786, 30}));
  EXPECT_EQ(noticed.browser, (PaneRect{7, 91, 786, 502}));
}

TEST(PaneState, ThePageFromTheViewIsStoredInCodePage1252) {
  // The view hands over UTF-8. Characters that the code page has become one byte, such as 0x80 for
  // the euro sign; the others become decimal references, so U+2116 is written as 8470 and nothing
  // is lost.
  EXPECT_EQ(StoredPageFromView("citt\xC3\xA0 \xE2\x82\xAC \xE2\x84\x96 \xF0\x9F\x98\x80 x"),
            "citt\xE0 \x80 &#8470; &#128512; x");
  // The display's "nframe" tags turn back into "iframe" in either case. The name must match as a
  // whole, so "nframes" stays as it is.
  EXPECT_EQ(StoredPageFromView("<nframe src=a></nframe><nframes> <NFRAME>"),
            "<iframe src=a></iframe><nframes> <IFRAME>");
  // The region marker the display took out goes back behind the html tag.
  const std::string marked = StoredPageFromView("<html><head></head><body>x</body></html>", "<p>(.*)=articolo=</p>");
  // Reading the marker takes a string it may change, so it gets a copy and the comparison below
  // still sees the page as stored.
  std::string copy = marked;
  EXPECT_EQ(ReadStoredBeregMarker(copy, false), "<p>(.*)=articolo=</p>");
  EXPECT_EQ(marked, MarkArticlePage("<html><head></head><body>x</body></html>", "<p>(.*)=articolo=</p>"));
}

TEST(PaneState, ScriptDataIsJson) {
  EXPECT_EQ(MarkColour(0xFFFF00), "#FFFF00");
  // The red part is the highest byte of the number, so 0x3399FF is written in the same order.
  EXPECT_EQ(KeywordMarkStyle(0xFFFFFF, 0x3399FF), "color: #FFFFFF; background-color: #3399FF");
  // The input is in code page 1252, so 0xE0 becomes two UTF-8 bytes. The '<' is escaped so that
  // "</script>" inside a text cannot end the script element that holds it.
  EXPECT_EQ(JsonString("citt\xE0 \"x\"\\</script>\n"), "\"citt\xC3\xA0 \\\"x\\\"\\\\\\u003C/script>\\u000A\"");
  EXPECT_EQ(JsonStringArray({"a", "b c"}), "[\"a\",\"b c\"]");
  EXPECT_EQ(JsonStringArray({}), "[]");
}

}  // namespace
}  // namespace cv
