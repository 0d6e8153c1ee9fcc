#include "store/registry_settings.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "store/path_search.h"
#include "store/registry.h"
#include "store/settings_text.h"

namespace cv {

ProgramSettings g_Settings;

namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

int ReadSwitch(const char* name) { return static_cast<int>(ReadRegistryDword(kUser, kProductKey, name, 0)); }

// A number kept as decimal text: converted only when the text is not empty.
void ReadNumberText(const char* name, int& value) {
  const std::string text = ReadRegistryString(kUser, kProductKey, name);
  if (!text.empty()) value = LeadingNumber32(text);
}

std::string ReadTemplate(const char* name, const char* defaultFile) {
  std::string path = ReadRegistryString(kUser, kProductKey, name);
  return path.empty() ? DataFolder() + defaultFile : path;
}

// An older version kept the proxy password in the registry in the clear: it moves
// into the secret store, and the registry value is emptied once the store has it.
std::string ReadProxyPassword() {
  const std::string clear = ReadRegistryString(kUser, kProductKey, "proxyPwd");
  if (clear.empty()) return SecretStore::Default().Retrieve(kProxyPasswordSecret).value_or("");
  if (SecretStore::Default().Store(kProxyPasswordSecret, clear))
    WriteRegistryString(kUser, kProductKey, "proxyPwd", "");
  return clear;
}

}  // namespace

int LoadRegistrySettings() {
  ProgramSettings& s = g_Settings;
  s.deletedArticles = static_cast<int32_t>(ReadRegistryDword(kUser, kProductKey, "nArticleDeteles", 0));
  s.showTextOnly = ReadSwitch("bShowTextOnly") == 1 ? 1 : 0;
  s.deleteHeader = ReadSwitch("deleteHeader");
  s.incrementalPublish = ReadSwitch("bIncrementalPublish");
  s.hideNoNetPopup = ReadSwitch("hideNoNetPopup");
  s.hideDeleteDupPopup = ReadSwitch("hideDeleteDupPopup");
  s.hideDeletePopup = ReadSwitch("hideDeletePopup");
  s.hideSavePopup = ReadSwitch("hideSavePopup");
  s.useProxyAuth = ReadSwitch("bUseProxyAuth");
  s.proxyPublish = ReadSwitch("bProxyPublish");
  s.proxyUserName = ReadRegistryString(kUser, kProductKey, "proxyUName");
  s.proxyPassword = ReadProxyPassword();
  ReadNumberText("htmlOptions", s.htmlOptions);
  s.highlightWithIE = ReadSwitch("highlightWithIE");
  s.pointSize = static_cast<int>(ReadRegistryDword(kUser, kProductKey, "pointSize", 85));
  if (s.pointSize == 0) s.pointSize = 85;
  s.fontFamily = ReadRegistryString(kUser, kProductKey, "fontFamily");
  if (s.fontFamily.empty()) s.fontFamily = "Tahoma";
  for (int i = 0; i < 4; ++i) ReadNumberText(("g_optGroupBy" + std::to_string(i + 1)).c_str(), s.groupBy[i]);
  s.helpCompiler = ReadRegistryString(kUser, kProductKey, "HHCEXE");
  if (s.helpCompiler.empty() || !FileExists(s.helpCompiler)) s.helpCompiler = FindFileOnPath(kHelpCompilerName);
  s.templateHead = ReadTemplate("outHead", "head.html");
  s.templateBody = ReadTemplate("outBody", "body.html");
  s.templateFoot = ReadTemplate("outFoot", "footer.html");
  s.dialUpEntryName.clear();
  return 1;
}

bool SaveProxyPassword(const std::string& password) {
  const bool kept = password.empty() ? SecretStore::Default().Delete(kProxyPasswordSecret)
                                     : SecretStore::Default().Store(kProxyPasswordSecret, password);
  WriteRegistryString(kUser, kProductKey, "proxyPwd", "");
  if (kept) g_Settings.proxyPassword = password;
  return kept;
}

}  // namespace cv
