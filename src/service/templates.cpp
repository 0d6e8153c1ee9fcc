/*
 * Builds the page texts for the default site and for each accepted site folder, and hands them out
 * as one shared set. A load fills slot 0 first, from the web root's files or the string table,
 * then gives each site folder a slot that borrows from slot 0 where it has no file. The finished
 * set is swapped in under a mutex, and readers take a shared pointer to it and look texts up
 * without locking. The remaining functions put colours into such texts, measure their contrast,
 * and find built-in pages and content types.
 */
#include "service/templates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/string_table.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"

namespace cv {

// The entry with a null name ends this array; FindHtmlResource walks until it meets it.
extern const EmbeddedFile kServicePages[];
extern const EmbeddedFile kServiceStrings[];

namespace {

struct TemplateFile {
  const char* file;
  int id;
  bool base;  // a named site may replace it
};

const TemplateFile kTemplates[] = {
    {"GOTO_HEAD.htm", kGotoHead, true},           {"GOTO_PREART.htm", kGotoPreArt, true},
    {"GOTO_ART.htm", kGotoArt, true},             {"GOTO_POSTART.htm", kGotoPostArt, true},
    {"GOTO_FOOT.htm", kGotoFoot, true},           {"GOTO_ERR.htm", kGotoErr, true},
    {"ADMIN_GOTO_ART.htm", kAdminGotoArt, false}, {"ADMIN_GOTO_HEAD_F.htm", kAdminGotoHeadF, false},
    {"ADMIN_GOTO_ART_F.htm", kAdminGotoArtF, false}, {"ADMIN_GOTO_FOOT_F.htm", kAdminGotoFootF, false},
    {"SHOW_HEAD.htm", kShowHead, true},           {"SHOW_ART.htm", kShowArt, true},
    {"ADMIN_SHOW_ART.htm", kAdminShowArt, false}, {"SHOW_FOOT.htm", kShowFoot, true},
    {"SHOW_ERR.htm", kShowErr, true},             {"SEARCH_HEAD.htm", kSearchHead, true},
    {"SEARCH_ART.htm", kSearchArt, true},         {"SEARCH_FOOT.htm", kSearchFoot, true},
    {"SEARCH_ERR.htm", kSearchErr, true},
};

constexpr int kSlots = 1000;  // the default site and at most 999 named sites

// Guards the pointer below, not the set behind it, which is const once published.
std::mutex g_templatesMutex;
std::shared_ptr<const TemplateSet> g_templates;

// A file that cannot be read and an empty file both give "", which the callers take as "use the
// default", so an empty file cannot blank a template.
std::string ReadTemplateFile(const std::string& path) {
  auto text = ReadWholeFile(path);
  return text ? std::move(*text) : std::string();
}

// Tests digits only, not the calendar: "99999999" counts as a day folder too.
bool IsDayFolderName(std::string_view name) {
  if (name.size() != 8) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void LoadServiceStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    const EmbeddedFile& f = kServiceStrings[0];
    LoadStringTableFromText(std::string_view(reinterpret_cast<const char*>(f.data), f.size));
  });
}

// Uses find throughout, so a lookup never changes the shared set. An unknown base gets index 0.
// The text is returned as a copy and stays valid after the set is gone.
std::string TemplateSet::GetTemplate(std::string_view base, int id) const {
  if (base.empty()) base = "CVBase";
  const auto slot = slotOfBase_.find(base);
  const int index = slot == slotOfBase_.end() ? 0 : slot->second;
  if (const auto s = slots_.find(index); s != slots_.end())
    if (const auto t = s->second.find(id); t != s->second.end() && !t->second.empty()) return t->second;
  return LoadResString(id);
}

std::shared_ptr<const TemplateSet> BuildTemplateSet(const std::string& webRoot) {
  // Must come first: the defaults below are taken from the string table.
  LoadServiceStrings();
  auto set = std::make_shared<TemplateSet>();
  set->slotOfBase_["CVBase"] = 0;
  // This reference stays valid while slots are added below, because inserting into a std::map
  // moves no existing element.
  auto& defaults = set->slots_[0];
  for (const auto& t : kTemplates) {
    std::string text = webRoot.empty() ? std::string() : ReadTemplateFile(JoinPath(webRoot, t.file));
    defaults[t.id] = text.empty() ? LoadResString(t.id) : std::move(text);
  }
  if (webRoot.empty()) return set;
  int next = 1;
  const std::string articles = JoinPath(webRoot, "Articles");
  for (const auto& e : ListFolder(articles)) {
    // Day folders lie beside the site folders, and a name such as "20240131" would also pass as a
    // base name, so it needs its own test.
    if (!e.isFolder || e.name.size() < 3 || IsDayFolderName(e.name) || !IsValidBaseName(e.name)) continue;
    // Sites beyond the last slot keep the default site's texts.
    if (next >= kSlots) break;
    const int slot = next++;
    set->slotOfBase_[e.name] = slot;
    auto& texts = set->slots_[slot];
    for (const auto& t : kTemplates) {
      if (!t.base) continue;
      std::string text = ReadTemplateFile(JoinPath(JoinPath(articles, e.name), t.file));
      texts[t.id] = text.empty() ? defaults[t.id] : std::move(text);
    }
  }
  return set;
}

// The files are read before the lock is taken, so requests wait only for the swap. Whoever still
// holds the former set keeps it alive.
void LoadTemplatesFrom(const std::string& webRoot) {
  auto set = BuildTemplateSet(webRoot);
  std::lock_guard lock(g_templatesMutex);
  g_templates = std::move(set);
}

// Trailing slashes are cut, but a lone "/" stays: "/srv/www//" becomes "/srv/www".
void LoadTemplates() {
  std::string root = ReadServerString("WebRoot");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  LoadTemplatesFrom(root);
}

// The first build happens under the lock, so it cannot overwrite a set that a load publishes
// meanwhile. With an empty root it reads no template files.
std::shared_ptr<const TemplateSet> CurrentTemplates() {
  std::lock_guard lock(g_templatesMutex);
  if (!g_templates) g_templates = BuildTemplateSet(std::string());
  return g_templates;
}

// Red is the lowest byte: 0x005EA3 gives A3, 5E, 00 and so "#A35E00".
std::string FormatHtmlColor(uint32_t colorref) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
  return buf;
}

namespace {

// The lambda masks each shifted value to one byte. Byte 10 (0.0392) still takes the linear branch,
// byte 11 (0.0431) the power curve.
double Luminance(uint32_t colorref) {
  const auto channel = [](uint32_t byte) {
    const double c = static_cast<double>(byte & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colorref) + 0.7152 * channel(colorref >> 8) + 0.0722 * channel(colorref >> 16);
}

}  // namespace

// The order of the arguments does not matter. Adding 0.05 keeps the divisor above zero for black:
// white on black gives 1.05 / 0.05 = 21, equal colours give 1.
double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The passes cannot disturb each other, since an inserted "#RRGGBB" contains no "%%".
std::string ReplaceColors(std::string text, const PageColors& colors) {
  text = ReplaceAll(std::move(text), "%%bgcolor", FormatHtmlColor(colors.bg));
  text = ReplaceAll(std::move(text), "%%textcolor", FormatHtmlColor(colors.text));
  text = ReplaceAll(std::move(text), "%%altcolor", FormatHtmlColor(colors.alt));
  return ReplaceAll(std::move(text), "%%urlcolor", FormatHtmlColor(colors.url));
}

// The map is built on the first call and not changed afterwards, so the returned pointer stays
// good for later use.
const HtmlResource* FindHtmlResource(std::string_view name) {
  static const std::map<std::string, HtmlResource, std::less<>> pages = [] {
    std::map<std::string, HtmlResource, std::less<>> m;
    for (const EmbeddedFile* f = kServicePages; f->name; ++f) m.emplace(f->name, HtmlResource{f->data, f->size});
    return m;
  }();
  const auto it = pages.find(name);
  return it == pages.end() ? nullptr : &it->second;
}

// The table's keys are lower case without a dot; "PHOTO.JPG" is looked up as "jpg" and gives
// "image/jpeg".
std::string GetMimeType(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = [] {
    const std::pair<const char*, const char*> table[] = {
        {"htm", "text/html"}, {"html", "text/html"}, {"rtf", "text/rtf"}, {"rtx", "text/richtext"},
        {"sgm", "text/sgml"}, {"sgml", "text/sgml"}, {"tsv", "text/tab-separated-values"}, {"xml", "text/xml"},
        {"doc", "application/ms-word"}, {"ai", "application/postscript"}, {"eps", "application/postscript"},
        {"ps", "application/postscript"}, {"xls", "application/ms-excel"}, {"ppt", "application/ms-powerpoint"},
        {"dvi", "application/x-dvi"}, {"pdf", "application/pdf"}, {"bmp", "image/bmp"}, {"ief", "image/ief"},
        {"png", "image/png"}, {"jpe", "image/jpeg"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"tif", "image/tif"}, {"tiff", "image/tiff"}, {"rm", "audio/x-pn-realaudio"},
        {"ram", "audio/x-pn-realaudio"}, {"ra", "audio/x-pn-realaudio"}, {"rpm", "audio/x-pn-realaudio-plugin"},
        {"qt", "video/quicktime"}, {"mov", "video/quicktime"}, {"mpeg", "video/mpeg"}, {"mpg", "video/mpeg"},
        {"mpe", "video/mpeg"}};
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [ext, type] : table) m.emplace(ext, type);
    return m;
  }();
  const auto it = types.find(LowerExtension(name));
  return it == types.end() ? "text/plain" : it->second;
}

}  // namespace cv
