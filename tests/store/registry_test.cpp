#include "store/registry.h"

#include <sys/stat.h>

#include "settings_fixture.h"
#include "store/path_search.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

class RegistryHelpers : public SettingsFixture {};

TEST_F(RegistryHelpers, ReadStringTakesAnyTypeUpToTheFirstZeroByte) {
  SetDword("dw", 0x00003141);   // bytes 41 31 00 00
  SetDword("zero", 0);
  SetText("text", "abc");
  SetText("fits", std::string(4095, 'x'));    // with its terminating zero: 4096 bytes
  SetText("toolong", std::string(4096, 'x'));
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "dw"), "A1");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "zero"), "");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "text"), "abc");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "fits").size(), 4095u);
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "toolong"), "");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "missing"), "");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, "SOFTWARE\\Nowhere", "text"), "");
}

TEST_F(RegistryHelpers, ReadDwordGivesTheDefaultForMissingOrOtherValues) {
  SetDword("n", 0xFFFFFFFF);
  SetText("s", "1");
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "n", 7), 0xFFFFFFFFu);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "s", 7), 7u);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "missing", 7), 7u);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, "SOFTWARE\\Nowhere", "n", 9), 9u);
}

TEST_F(RegistryHelpers, DeleteIsTrueWhenTheKeyExistsWhetherOrNotTheValueDid) {
  EXPECT_FALSE(DeleteRegistryValue(kProductKey, "x"));  // no key yet
  SetDword("x", 1);
  EXPECT_TRUE(DeleteRegistryValue(kProductKey, "x"));
  EXPECT_FALSE(Reg().Get(kProductKey, "x"));
  EXPECT_TRUE(DeleteRegistryValue(kProductKey, "x"));  // the value is gone, the key is not
}

TEST_F(RegistryHelpers, WritesCreateTheKeyAndAnEmptyTextIsStillAValue) {
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, "SOFTWARE\\Clipvane\\SMTP", "empty", ""));
  const auto value = Reg().Get("SOFTWARE\\Clipvane\\SMTP", "empty");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, RegType::String);
  EXPECT_EQ(value->bytes, "");
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "cut", std::string("ab\0cd", 5)));
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "cut"), "ab");
  ASSERT_TRUE(WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "n", 85));
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "n", 0), 85u);
}

TEST_F(RegistryHelpers, TheTwoRootsAreSeparateAndAnUnwritableRootSaysSo) {
  ASSERT_TRUE(WriteRegistryDword(RegRoot::LocalMachine, "SOFTWARE\\Clipvane\\Server", "Port", 8080));
  EXPECT_EQ(ReadRegistryDword(RegRoot::LocalMachine, "SOFTWARE\\Clipvane\\Server", "Port", 0), 8080u);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, "SOFTWARE\\Clipvane\\Server", "Port", 0), 0u);
  SettingsStore::SetRootPath(RegRoot::LocalMachine, dir_ + "data/Options/settings");  // under a file
  WriteData("Options", "");
  EXPECT_FALSE(WriteRegistryDword(RegRoot::LocalMachine, "SOFTWARE\\Clipvane\\Server", "Port", 1));
}

// ---- the start-up read --------------------------------------------------------------

class RegistrySettings : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    g_Settings.htmlOptions = 2032;
    g_Settings.groupBy = {1, 2, 0, 0};
    bin_ = dir_ + "bin";
    ASSERT_TRUE(MakeDirs(bin_));
    ASSERT_TRUE(WriteFileAtomic(bin_ + "/chmcmd", "#!/bin/sh\n", 0755));
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    SettingsFixture::TearDown();
  }
  std::string bin_, savedPath_;
};

TEST_F(RegistrySettings, AnEmptyRegistryGivesEveryDefault) {
  EXPECT_EQ(LoadRegistrySettings(), 1);
  const ProgramSettings& s = g_Settings;
  EXPECT_EQ(s.deletedArticles, 0);
  EXPECT_EQ(s.showTextOnly, 0);
  EXPECT_EQ(s.deleteHeader + s.incrementalPublish + s.hideNoNetPopup + s.hideDeleteDupPopup + s.hideDeletePopup +
                s.hideSavePopup + s.useProxyAuth + s.proxyPublish + s.highlightWithIE,
            0);
  EXPECT_EQ(s.proxyUserName, "");
  EXPECT_EQ(s.proxyPassword, "");
  EXPECT_EQ(s.htmlOptions, 2032);
  EXPECT_EQ(s.pointSize, 85);
  EXPECT_EQ(s.fontFamily, "Tahoma");
  EXPECT_EQ(s.groupBy, (std::array<int, 4>{1, 2, 0, 0}));
  EXPECT_EQ(s.helpCompiler, bin_ + "/chmcmd");
  EXPECT_EQ(s.templateHead, Data() + "head.html");
  EXPECT_EQ(s.templateBody, Data() + "body.html");
  EXPECT_EQ(s.templateFoot, Data() + "footer.html");
  EXPECT_EQ(s.dialUpEntryName, "");
}

TEST_F(RegistrySettings, StoredValuesAndTheirDefaultRules) {
  SetDword("nArticleDeteles", 1234);
  SetDword("bShowTextOnly", 2);  // only 1 switches it on
  SetDword("deleteHeader", 1);
  SetDword("pointSize", 0);      // 0 reads as 85
  SetText("fontFamily", "");     // empty reads as "Tahoma"
  SetText("htmlOptions", "");    // empty: left as it was
  SetText("g_optGroupBy1", "3");
  SetText("g_optGroupBy4", "7 levels");  // leading digits
  SetText("HHCEXE", dir_ + "gone/hhc.exe");  // no such file: looked for on the PATH
  SetText("outBody", "/srv/tpl/body.html");
  SetText("proxyUName", "mario");
  LoadRegistrySettings();
  const ProgramSettings& s = g_Settings;
  EXPECT_EQ(s.deletedArticles, 1234);
  EXPECT_EQ(s.showTextOnly, 0);
  EXPECT_EQ(s.deleteHeader, 1);
  EXPECT_EQ(s.pointSize, 85);
  EXPECT_EQ(s.fontFamily, "Tahoma");
  EXPECT_EQ(s.htmlOptions, 2032);
  EXPECT_EQ(s.groupBy, (std::array<int, 4>{3, 2, 0, 7}));
  EXPECT_EQ(s.helpCompiler, bin_ + "/chmcmd");
  EXPECT_EQ(s.templateHead, Data() + "head.html");
  EXPECT_EQ(s.templateBody, "/srv/tpl/body.html");
  EXPECT_EQ(s.proxyUserName, "mario");

  SetDword("bShowTextOnly", 1);
  SetDword("pointSize", 100);
  SetText("fontFamily", "Verdana");
  SetText("htmlOptions", "16");
  const std::string ownCompiler = bin_ + "/own-hhc";
  ASSERT_TRUE(WriteFileAtomic(ownCompiler, "", 0755));
  SetText("HHCEXE", ownCompiler);  // exists: kept
  LoadRegistrySettings();
  EXPECT_EQ(s.showTextOnly, 1);
  EXPECT_EQ(s.pointSize, 100);
  EXPECT_EQ(s.fontFamily, "Verdana");
  EXPECT_EQ(s.htmlOptions, 16);
  EXPECT_EQ(s.helpCompiler, ownCompiler);
}

TEST_F(RegistrySettings, AProxyPasswordInTheRegistryMovesIntoTheSecretStore) {
  SetText("proxyPwd", "pr0xy");
  LoadRegistrySettings();
  EXPECT_EQ(g_Settings.proxyPassword, "pr0xy");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "proxyPwd"), "");
  EXPECT_EQ(ReadWholeFile(Reg().Path())->find("pr0xy"), std::string::npos);
  g_Settings.proxyPassword.clear();
  LoadRegistrySettings();  // now from the secret store
  EXPECT_EQ(g_Settings.proxyPassword, "pr0xy");

  ASSERT_TRUE(SaveProxyPassword("n3w"));
  LoadRegistrySettings();
  EXPECT_EQ(g_Settings.proxyPassword, "n3w");
  ASSERT_TRUE(SaveProxyPassword(""));
  EXPECT_FALSE(SecretStore::Default().Retrieve(kProxyPasswordSecret));
  EXPECT_TRUE(Reg().Get(kProductKey, "proxyPwd"));  // the value keeps its place, empty
}

TEST_F(RegistrySettings, FindFileOnPathTakesTheFirstExecutableInAnAbsoluteFolder) {
  const std::string first = dir_ + "first", second = dir_ + "second";
  ASSERT_TRUE(MakeDirs(first + "/tool"));  // a folder of that name does not count
  ASSERT_TRUE(MakeDirs(second));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "first/plain", "", 0644));  // not executable
  ASSERT_TRUE(WriteFileAtomic(second + "/tool", "", 0755));
  ASSERT_TRUE(WriteFileAtomic(second + "/plain", "", 0755));
  ::setenv("PATH", ("relative::" + first + ":" + second).c_str(), 1);
  EXPECT_EQ(FindFileOnPath("tool"), second + "/tool");
  EXPECT_EQ(FindFileOnPath("plain"), second + "/plain");
  EXPECT_EQ(FindFileOnPath("none"), "");
  EXPECT_EQ(FindFileOnPath("../second/tool"), "");
}

}  // namespace
}  // namespace cv
