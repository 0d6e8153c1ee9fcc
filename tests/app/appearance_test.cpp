// The look, face and size commands: which faces the menu offers, the face used when
// the chosen one is missing, and what each command stores.
#include "app/appearance.h"

#include <gtest/gtest.h>

#include "app/command_state.h"
#include "app/main_commands.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

TEST(Appearance, SansSerifFaces) {
  struct {
    InstalledFace face;
    bool sans;
  } cases[] = {
      {{"DejaVu Sans", false}, true},      {{"DejaVu Sans Mono", true}, false}, {{"DejaVu Serif", false}, false},
      {{"Cantarell", false}, true},        {{"Liberation Sans", false}, true},  {{"Noto Sans Mono", false}, false},
      {{"Liberation Serif", false}, false}, {{"Noto Color Emoji", false}, false}, {{"Microsoft Sans Serif", false}, true},
      {{"Times New Roman", false}, false}, {{"Source Code Pro", false}, false},  {{"", false}, false},
      {{"Ubuntu", true}, false},
      // Symbol, icon and emoji families, by their letters or their names.
      {{"FontAwesome", false, false}, false}, {{"Font Awesome 6 Free", false, true}, false},
      {{"D050000L", false, false}, false},     {{"Standard Symbols PS", false, false}, false},
      {{"Material Icons", false, true}, false},
      // The desktop's clones of the classic faces are what they stand for.
      {{"P052", false, true, "Palatino"}, false},        {{"C059", false, true, "New Century Schoolbook"}, false},
      {{"Z003", false, true, "ITC Zapf Chancery"}, false}, {{"URW Bookman", false, true, "ITC Bookman"}, false},
      {{"Nimbus Sans", false, true, "Helvetica"}, true},   {{"URW Gothic", false, true, "ITC Avant Garde Gothic"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksSansSerif(c.face), c.sans) << c.face.name;
}

TEST(Appearance, OtherFacesLeaveOutTheFixedOnesAndAreSortedByteWise) {
  const std::vector<InstalledFace> installed = {
      {"Verdana", false}, {"cantarell", false}, {"DejaVu Sans", false}, {"Arial", false},
      {"DejaVu Sans", false}, {"DejaVu Serif", false}, {"Tahoma", false}, {"Trebuchet MS", false}};
  EXPECT_EQ(OtherPaneFaces(installed), (std::vector<std::string>{"DejaVu Sans", "cantarell"}));
  // A system whose only sans faces are the fixed four gives no further items.
  EXPECT_TRUE(OtherPaneFaces({{"Arial", false}, {"Tahoma", false}, {"Verdana", false}}).empty());
  std::vector<InstalledFace> many;
  for (int i = 0; i < 300; ++i) many.push_back({"Face " + std::to_string(1000 + i), false});
  EXPECT_EQ(OtherPaneFaces(many).size(), kMaxOtherFaces);
}

TEST(Appearance, CommandsStoreTheirChoice) {
  const std::vector<std::string> faces = {"Cantarell", "DejaVu Sans"};
  int look = 0;
  EXPECT_EQ(RunAppearanceCommand(kCmdLookVS2005, faces, look), AppearanceChange::kLook);
  EXPECT_EQ(look, 1);
  EXPECT_EQ(LoadLookChoice(), 1);  // the same look comes back at the next start
  EXPECT_EQ(RunAppearanceCommand(kCmdLookOffice2003, faces, look), AppearanceChange::kLook);
  EXPECT_EQ(LoadLookChoice(), 0);

  EXPECT_EQ(RunAppearanceCommand(40191, faces, look), AppearanceChange::kFonts);
  EXPECT_EQ(g_Settings.pointSize, 120);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "pointSize", 0), 120u);

  EXPECT_EQ(RunAppearanceCommand(kCmdFontTrebuchet, faces, look), AppearanceChange::kFonts);
  EXPECT_EQ(g_Settings.fontFamily, "Trebuchet MS");
  EXPECT_EQ(RunAppearanceCommand(kCmdOtherFontFirst + 1, faces, look), AppearanceChange::kFonts);
  EXPECT_EQ(g_Settings.fontFamily, "DejaVu Sans");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "fontFamily"), "DejaVu Sans");
  // An item past the faces found changes nothing.
  EXPECT_EQ(RunAppearanceCommand(kCmdOtherFontFirst + 2, faces, look), AppearanceChange::kNone);
  EXPECT_EQ(g_Settings.fontFamily, "DejaVu Sans");
  EXPECT_EQ(RunAppearanceCommand(kCmdOptions, faces, look), AppearanceChange::kNone);
}

TEST(Appearance, SplitterColours) {
  const SplitterColours desktop{Rgb(255, 255, 255), Rgb(160, 160, 160), Rgb(240, 240, 240)};
  const SplitterColours vs = SplitterColoursForLook(1, desktop);
  EXPECT_EQ(vs.face, desktop.face);
  const SplitterColours office = SplitterColoursForLook(0, desktop);
  EXPECT_NE(office.face, desktop.face);
  EXPECT_EQ(office.shadow, office.highlight);
}

}  // namespace
}  // namespace cv
