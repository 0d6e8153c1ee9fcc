/*
 * Decides which installed faces the font menu offers and carries out the look, face and size
 * commands. A face passes LooksSansSerif by its pitch and by words in its name and alias;
 * OtherPaneFaces hands the results to ExtraFamilies and cuts the list to the ids available.
 * RunAppearanceCommand later indexes such a list by command id, so the caller must pass the faces
 * in the order the menu shows them. An accepted command changes the choice in memory, then writes
 * it to the registry, and the returned value tells the caller what changed.
 */
#include "app/appearance.h"

#include <algorithm>
#include <cctype>

#include "app/command_state.h"
#include "app/main_commands.h"
#include "app/option_pages.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

std::string Lower(const std::string& s) {
  std::string out;
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasWord(const std::string& lower, const char* word) { return lower.find(word) != std::string::npos; }

}  // namespace

namespace {

// The order of the tests decides mixed names: "DejaVu Sans Mono" fails on "mono" before "sans" is
// seen, while "Microsoft Sans Serif" passes on "sans" before "serif" is tried. A name with none of
// the listed words, such as "Verdana", passes.
bool NameLooksSansSerif(const std::string& name) {
  const std::string n = Lower(name);
  if (HasWord(n, "mono") || HasWord(n, "code") || HasWord(n, "console") || HasWord(n, "courier")) return false;
  static const char* const kNotText[] = {"symbol", "dingbat", "emoji", "math", "icon", "awesome", "wingding",
                                         "webding"};
  for (const char* w : kNotText)
    if (HasWord(n, w)) return false;
  if (HasWord(n, "sans")) return true;  // "Sans Serif" is a sans face
  static const char* const kNotSans[] = {"serif", "roman", "times", "georgia", "garamond", "bodoni", "baskerville",
                                         "palatino", "palladio", "book", "schoolbook", "script", "hand", "chancery",
                                         "zapf", "fraktur", "cursive"};
  for (const char* w : kNotSans)
    if (HasWord(n, w)) return false;
  return true;
}

}  // namespace

bool LooksSansSerif(const InstalledFace& face) {
  if (face.fixedPitch || face.name.empty() || !face.writesText) return false;
  // A family made to stand for another (the desktop's clones of the classic faces have
  // names such as "P052") is what that other one is.
  return NameLooksSansSerif(face.name) && (face.alias.empty() || NameLooksSansSerif(face.alias));
}

std::vector<std::string> OtherPaneFaces(const std::vector<InstalledFace>& installed) {
  // The same rule as the appearance page's list of families, cut to the menu's ids.
  std::vector<std::pair<std::string, bool>> faces;
  for (const auto& f : installed) faces.emplace_back(f.name, LooksSansSerif(f));
  std::vector<std::string> names = COptAppearence::ExtraFamilies(faces);
  if (names.size() > kMaxOtherFaces) names.resize(kMaxOtherFaces);
  return names;
}

int LoadLookChoice() { return ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "CBCGVisualManager", 0) != 0 ? 1 : 0; }

AppearanceChange RunAppearanceCommand(int id, const std::vector<std::string>& otherFaces, int& lookChoice) {
  if (id == kCmdLookOffice2003 || id == kCmdLookVS2005) {
    lookChoice = id == kCmdLookVS2005 ? 1 : 0;
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "CBCGVisualManager", static_cast<uint32_t>(lookChoice));
    return AppearanceChange::kLook;
  }
  if (IsTextSizeCommand(id)) {
    g_Settings.pointSize = TextSizeOfCommand(id);
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "pointSize", static_cast<uint32_t>(g_Settings.pointSize));
    return AppearanceChange::kFonts;
  }
  std::string face;
  if (IsFixedFontCommand(id)) {
    face = FixedFontOfCommand(id);
  } else if (IsOtherFontCommand(id)) {
    // The first dynamic item is index 0; an id beyond the list changes and writes nothing.
    const size_t k = static_cast<size_t>(id - kCmdOtherFontFirst);
    if (k >= otherFaces.size()) return AppearanceChange::kNone;
    face = otherFaces[k];
  } else {
    return AppearanceChange::kNone;
  }
  g_Settings.fontFamily = face;
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "fontFamily", face);
  return AppearanceChange::kFonts;
}

SplitterColours SplitterColoursForLook(int lookChoice, const SplitterColours& desktop) {
  // Only look 0 has colours of its own; any other value returns the desktop's set unchanged.
  if (lookChoice != 0) return desktop;
  // The Office 2003 look's bar gradient: a light blue face, a deeper blue for the lines.
  SplitterColours c;
  c.face = Rgb(216, 231, 252);
  c.shadow = Rgb(129, 169, 226);
  c.highlight = Rgb(129, 169, 226);
  return c;
}

}  // namespace cv
