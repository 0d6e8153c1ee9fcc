// The pages "Opzioni HTML", "Dati personali", "Personalizzazione", "Stampa" and
// "Pubblicazione".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/option_pages.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/path_search.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/settings_text.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

// stat follows symbolic links, so a link to a file counts as a file, while a directory, a missing
// path and an empty string all give false.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A template path that names no file falls back to the data folder's default.
std::string TemplateOrDefault(const std::string& path, const char* defaultName) {
  // The name is appended without a separator, so DataFolder() has to end in a slash. The default
  // is returned without a check that it exists.
  return IsRegularFile(path) ? path : DataFolder() + defaultName;
}

// The position is the key number held in g_Settings.groupBy. Position 0 means no key, which is
// what CloseGaps and ChooseKey rely on, so the order must not change.
constexpr int kKeyNameIds[5] = {714, 715, 716, 717, 718};

}  // namespace

// ---- HTML ----

const std::array<COptHtml::Bit, 7>& COptHtml::Bits() {
  // Images, videos, sounds, scripts, Java, running and downloading ActiveX controls.
  static const std::array<Bit, 7> bits = {
      {{0x10, true}, {0x20, true}, {0x40, true}, {0x80, false}, {0x100, false}, {0x200, false}, {0x400, false}}};
  return bits;
}

// Starts from the given word and touches only the seven masks, so its other bits survive. A box
// with setWhenTicked false works inverted: ticking it clears the bit. With word 0x1 and only boxes
// 0 and 3 ticked, 0x10 is set, 0x20, 0x40 and 0x80 are cleared and 0x100 to 0x400 are set, giving
// 0x711.
int COptHtml::ApplyBoxes(int word, const std::array<int, 7>& boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Bit& bit = Bits()[i];
    const bool set = boxes[i] ? bit.setWhenTicked : !bit.setWhenTicked;
    word = set ? (word | bit.mask) : (word & ~bit.mask);
  }
  return word;
}

void COptHtml::LoadSettings() {
  removeScripts = g_Options.removeScripts;
  deleteHeader = g_Settings.deleteHeader;
  highlightWithIE = g_Settings.highlightWithIE;
  for (size_t i = 0; i < boxes.size(); ++i) {
    // The reverse of ApplyBoxes: a box is ticked when the bit has the state that ticking would
    // give it. For 0x90, box 0 is ticked, box 3 is clear because its bit is set, and box 4 is
    // ticked because its bit is not.
    const bool bitSet = (g_Settings.htmlOptions & Bits()[i].mask) != 0;
    boxes[i] = bitSet == Bits()[i].setWhenTicked ? 1 : 0;
  }
}

void COptHtml::SaveSettings() {
  g_Options.removeScripts = removeScripts;
  g_Settings.deleteHeader = deleteHeader;
  g_Settings.highlightWithIE = highlightWithIE;
  g_Settings.htmlOptions = ApplyBoxes(g_Settings.htmlOptions, boxes);
  bool kept = WriteRegistryDword(kUser, kProductKey, "deleteHeader", static_cast<uint32_t>(deleteHeader));
  // The &= does not short-circuit, so a failed write does not stop the later ones from being
  // tried. Kept then records the key once, however many values failed.
  kept &= WriteRegistryDword(kUser, kProductKey, "highlightWithIE", static_cast<uint32_t>(highlightWithIE));
  kept &= WriteRegistryString(kUser, kProductKey, "htmlOptions", std::to_string(g_Settings.htmlOptions));
  Kept(kept, kProductKey);
}

// ---- identity ----

void COptIdentity::LoadSettings() {
  hideIdentity = g_Options.hideIdentity;
  department = g_Options.department;
  email = g_Options.email;
  logo = g_Options.logoFile;
  company = g_Options.company;
  userName = g_Options.userName;
}

// Changes only the running options; they reach the disk when OptionsController::SaveAll calls
// g_Options.Save after the pages.
void COptIdentity::SaveSettings() {
  g_Options.hideIdentity = hideIdentity;
  g_Options.department = TrimmedText(department);
  g_Options.email = TrimmedText(email);
  g_Options.logoFile = TrimmedText(logo);
  g_Options.company = TrimmedText(company);
  g_Options.userName = TrimmedText(userName);
}

// Each side is clipped on its own, so proportions are not preserved: a 200 by 30 picture in a 100
// by 50 frame gives 96 by 30. Negative sizes count as 0.
std::pair<int, int> COptIdentity::PreviewSize(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
  const int width = std::max(0, frameWidth - 4);
  const int height = std::max(0, frameHeight - 4);
  return {std::min(width, std::max(0, pictureWidth)), std::min(height, std::max(0, pictureHeight))};
}

// ---- output templates ----

std::string COptOutput::KeyName(int key) { return LoadResString(kKeyNameIds[key >= 0 && key <= 4 ? key : 0]); }

// The inverse of KeyName by exact comparison, letter case included. Text that matches no key name
// becomes 0, the same as no key.
int COptOutput::GroupKeyIndex(const std::string& text) {
  for (int key = 0; key <= 4; ++key)
    if (KeyName(key) == text) return key;
  return 0;
}

// Moves the zeros to the end and keeps the chosen keys in their order: {0, 3, 0, 1} becomes {3, 1,
// 0, 0}. The partition must be the stable one, because the order is the grouping order.
std::array<int, 4> COptOutput::CloseGaps(std::array<int, 4> keys) {
  std::stable_partition(keys.begin(), keys.end(), [](int key) { return key != 0; });
  return keys;
}

// Keeps a key in one list at most: choosing a name that another list holds resets that list to the
// name of key 0. Key 0 itself may stand in several lists, hence the exemption. The list number
// must be 0 to 3, as it is not checked.
void COptOutput::ChooseKey(int list, const std::string& name) {
  if (name != KeyName(0))
    for (int other = 0; other < 4; ++other)
      if (other != list && keys[static_cast<size_t>(other)] == name) keys[static_cast<size_t>(other)] = KeyName(0);
  keys[static_cast<size_t>(list)] = name;
}

void COptOutput::LoadSettings() {
  head = g_Settings.templateHead;
  foot = g_Settings.templateFoot;
  body = g_Settings.templateBody;
  // The article template has no field in g_Settings, so it is read from the registry here and
  // SaveSettings writes it back only there.
  article = ReadRegistryString(kUser, kProductKey, "article.html");
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = KeyName(g_Settings.groupBy[i]);
  compiler = g_Settings.helpCompiler;
}

std::string CheckCompilerPath(const std::string& path) {
  if (path.empty()) return {};
  if (path[0] != '/') return "Indicare il compilatore con il percorso completo:\n" + path;
  // The file test is needed beside access, because X_OK also succeeds on a directory that may be
  // searched. The byte \xE8 in the message is the letter è in cp1252.
  if (!IsRegularFile(path) || ::access(path.c_str(), X_OK) != 0)
    return "Il file indicato non \xE8 un programma eseguibile:\n" + path;
  return {};
}

std::string COptOutput::Validate() const { return CheckCompilerPath(TrimmedText(compiler)); }

void COptOutput::SaveSettings() {
  std::array<int, 4> chosen{};
  for (size_t i = 0; i < keys.size(); ++i) chosen[i] = GroupKeyIndex(TrimmedText(keys[i]));
  // Gaps are closed before both the running settings and the registry take the keys, so the two
  // agree and a 0 is never followed by a key.
  g_Settings.groupBy = CloseGaps(chosen);
  g_Settings.templateHead = TemplateOrDefault(TrimmedText(head), "head.html");
  g_Settings.templateBody = TemplateOrDefault(TrimmedText(body), "body.html");
  g_Settings.templateFoot = TemplateOrDefault(TrimmedText(foot), "footer.html");
  const std::string articleHeader = TemplateOrDefault(TrimmedText(article), "article.html");
  bool kept = WriteRegistryString(kUser, kProductKey, "article.html", articleHeader);
  const std::string chosenCompiler = TrimmedText(compiler);
  // An empty choice means the compiler on the search path, now and at the next start.
  g_Settings.helpCompiler = chosenCompiler.empty() ? FindFileOnPath(kHelpCompilerName) : chosenCompiler;
  for (size_t i = 0; i < 4; ++i)
    kept &= WriteRegistryString(kUser, kProductKey, "g_optGroupBy" + std::to_string(i + 1),
                                std::to_string(g_Settings.groupBy[i]));
  // Stores the trimmed entry and not the path found by the search, so an empty choice stays empty
  // in the registry.
  kept &= WriteRegistryString(kUser, kProductKey, "HHCEXE", chosenCompiler);
  kept &= WriteRegistryString(kUser, kProductKey, "outHead", g_Settings.templateHead);
  kept &= WriteRegistryString(kUser, kProductKey, "outBody", g_Settings.templateBody);
  kept &= WriteRegistryString(kUser, kProductKey, "outFoot", g_Settings.templateFoot);
  Kept(kept, kProductKey);
}

// ---- printing ----

void COptPrinting::LoadSettings() {
  indexOnly = g_Options.printIndexOnly;
  alwaysOffline = g_Options.alwaysPrintOffline;
  noHighlight = g_Options.noHighPrint;
}

void COptPrinting::SaveSettings() {
  g_Options.printIndexOnly = indexOnly;
  g_Options.alwaysPrintOffline = alwaysOffline;
  g_Options.noHighPrint = noHighlight;
}

// ---- publishing ----

void COptPublish::LoadSettings() {
  // Held as text, since the field may contain something that is no number until Validate has
  // checked it.
  abstractChars = std::to_string(g_Options.abstractChars);
  folder = g_Options.webFolder;
  server = g_Options.publishServer;
  // Destination 0 is the folder and 1 the server; SaveSettings turns this back into useFolder.
  destination = g_Options.useFolder ? 0 : 1;
  user = g_Options.publishUser;
  password = g_Options.publishPassword;
  noHighlight = g_Options.noHigh;
  noAbstract = g_Options.noAbstract;
  subFolder = g_Options.useSubFolder;
  incremental = g_Settings.incrementalPublish;
}

COptPublish::Enables COptPublish::UpdateControls() const { return {destination == 0, destination != 0}; }

// Makes the folder end in exactly the slash it needs: "/srv/www" becomes "/srv/www/", and a path
// that already ends in one is unchanged. The empty test comes first because back() on an empty
// string is undefined.
void COptPublish::ChooseFolder(const std::string& path) {
  folder = path;
  if (folder.empty() || folder.back() != '/') folder += '/';
}

std::string COptPublish::Validate() const {
  long value = 0;
  return CheckIntInRange(abstractChars, 200, 600, value);
}

void COptPublish::SaveSettings() {
  g_Options.webFolder = TrimmedText(folder);
  g_Options.publishServer = TrimmedText(server);
  g_Options.useSubFolder = subFolder;
  g_Options.useFolder = destination == 0 ? 1 : 0;
  g_Options.publishUser = TrimmedText(user);
  // Unlike the other texts the password is not trimmed, so blanks at its ends stay part of it.
  g_Options.publishPassword = password;
  g_Options.noHigh = noHighlight;
  g_Options.noAbstract = noAbstract;
  // Starts from the current setting because CheckIntInRange leaves its output alone on failure:
  // "150" keeps the old number, "300" replaces it.
  long chars = g_Options.abstractChars;
  CheckIntInRange(abstractChars, 200, 600, chars);
  g_Options.abstractChars = static_cast<int>(chars);
  g_Settings.incrementalPublish = incremental;
  Kept(WriteRegistryDword(kUser, kProductKey, "bIncrementalPublish", static_cast<uint32_t>(incremental)), kProductKey);
}

}  // namespace cv
