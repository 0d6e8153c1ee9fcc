// The settings that live only in the registry (display, publishing, proxy, export
// and do-not-ask-again choices), read once at start-up by LoadRegistrySettings after
// COptionsData::Load, before any worker thread starts; the options pages write them
// back with the registry helpers. The proxy password is kept in the secret store,
// never in the registry.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace cv {

// Secret-store name of the proxy password (the registry value "proxyPwd" stays empty).
inline constexpr const char* kProxyPasswordSecret = "SOFTWARE\\Clipvane\\proxyPwd";

struct ProgramSettings {
  int32_t deletedArticles = 0;           // "nArticleDeteles": deletions since the last full compaction
  // "bShowTextOnly" (on only for 1): publishing switches it for a moment while other
  // threads prepare pages, hence atomic.
  std::atomic<int> showTextOnly{0};
  int deleteHeader = 0;                  // "deleteHeader": drop style sheets in text-only pages
  int incrementalPublish = 0;            // "bIncrementalPublish"
  int hideNoNetPopup = 0;                // "hideNoNetPopup"
  int hideDeleteDupPopup = 0;            // "hideDeleteDupPopup"
  int hideDeletePopup = 0;               // "hideDeletePopup"
  int hideSavePopup = 0;                 // "hideSavePopup"
  int useProxyAuth = 0;                  // "bUseProxyAuth"
  int proxyPublish = 0;                  // "bProxyPublish": publishing goes through the proxy too
  std::string proxyUserName;             // "proxyUName"
  std::string proxyPassword;             // secret store, kProxyPasswordSecret
  int htmlOptions = 2032;                // "htmlOptions" (a decimal text; kept when empty)
  int highlightWithIE = 0;               // "highlightWithIE"
  int pointSize = 85;                    // "pointSize", tenths of a point (0 reads as 85)
  std::string fontFamily = "Tahoma";     // "fontFamily" (empty reads as "Tahoma")
  std::array<int, 4> groupBy{1, 2, 0, 0};  // "g_optGroupBy1".."4" (decimal texts; kept when empty)
  std::string helpCompiler;              // "HHCEXE": the CHM compiler ("chmcmd" on the PATH)
  std::string templateHead, templateBody, templateFoot;  // "outHead", "outBody", "outFoot"
  // Name of the default dial-up entry. There is no remote-access service here, so it
  // stays empty.
  std::string dialUpEntryName;
};

// The program-wide settings.
extern ProgramSettings g_Settings;

// The CHM compiler looked for on the search path when "HHCEXE" names none that exists.
inline constexpr const char* kHelpCompilerName = "chmcmd";

// Reads the values above from the current user's product key into g_Settings, with
// their defaults; a "proxyPwd" still in the registry moves into the secret store.
// Returns 1.
int LoadRegistrySettings();

// Keeps the proxy password in the secret store (removes it when empty) and the
// registry value "proxyPwd" empty. False when the secret store refused it.
bool SaveProxyPassword(const std::string& password);

}  // namespace cv
