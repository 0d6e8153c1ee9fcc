#include "panes/ui/font_faces.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <strings.h>

#include "panes/ui/pane_art.h"

namespace cv {
namespace {

// The letters an Italian text needs at the least, and its typographic apostrophe and
// quotes: a symbol family whose pictures stand on the codes of the Latin-1 letters (the
// desktop's Dingbats and Symbol clones) has nothing beyond that page.
constexpr FcChar32 kTextLetters[] = {'A',  'Z',  'a',  'z',  '0',    '9',    0xE0,   0xE8,
                                     0xE9, 0xEC, 0xF2, 0xF9, 0x2019, 0x201C, 0x201D};

bool WritesText(FcCharSet* set) {
  if (set == nullptr) return false;
  for (FcChar32 c : kTextLetters)
    if (!FcCharSetHasChar(set, c)) return false;
  return true;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

std::string FamilyOf(FcPattern* pattern, int index) {
  FcChar8* name = nullptr;
  return FcPatternGetString(pattern, FC_FAMILY, index, &name) == FcResultMatch && name ? reinterpret_cast<char*>(name)
                                                                                       : std::string();
}

// The name fontconfig puts right after the family when it looks for it (the family
// it is made to stand for, by the desktop's configuration), or "".
std::string AliasOf(const std::string& family) {
  std::unique_ptr<FcPattern, PatternDeleter> p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  for (int i = 1; i < 4; ++i) {
    const std::string name = FamilyOf(p.get(), i);
    if (name.empty()) break;
    if (strcasecmp(name.c_str(), family.c_str()) != 0) return name;
  }
  return {};
}

}  // namespace

std::vector<DesktopFace> DesktopFaces() {
  FcInit();
  std::unique_ptr<FcPattern, PatternDeleter> all(FcPatternCreate());
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, all.get(), objects);
  FcObjectSetDestroy(objects);
  std::map<std::string, DesktopFace> byName;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    const std::string name = FamilyOf(font, 0);
    if (name.empty()) continue;
    DesktopFace& face = byName[name];
    face.name = name;
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO)
      face.fixedPitch = true;
    FcCharSet* set = nullptr;
    // One style of the family with the letters is enough.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) == FcResultMatch && WritesText(set)) face.writesText = true;
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  std::vector<DesktopFace> out;
  for (auto& [name, face] : byName) {
    face.alias = AliasOf(name);
    out.push_back(face);
  }
  return out;
}

std::vector<std::string> TextFaces() {
  std::vector<std::string> out;
  for (const DesktopFace& f : DesktopFaces())
    if (f.writesText) out.push_back(f.name);
  return out;
}

std::string FaceInUse(const std::string& face) {
  if (face.empty()) return face;
  FcInit();
  std::unique_ptr<FcPattern, PatternDeleter> p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternDeleter> match(FcFontMatch(nullptr, p.get(), &result));
  const std::string used = match ? FamilyOf(match.get(), 0) : std::string();
  return used.empty() ? face : used;
}

bool FaceInstalled(const std::string& face) {
  return !face.empty() && strcasecmp(FaceInUse(face).c_str(), face.c_str()) == 0;
}

wxString PaneFaceInUse() { return wxString::FromUTF8(FaceInUse(PaneFont().GetFaceName().utf8_string())); }

}  // namespace cv
