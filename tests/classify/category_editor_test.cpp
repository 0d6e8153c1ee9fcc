// The category editor's rules over a table loaded from a private folder.
#include "classify/category_editor.h"

#include <gtest/gtest.h>

#include "classifier_fixture.h"
#include "platform/files.h"

namespace cv {
namespace {

using Buttons = CategoryEditorModel::Buttons;

// Drives a CategoryEditorModel over a freshly loaded table of seven categories and checks its
// button states, edits and refusals. Typed names and chosen list indexes go into the model, and
// the results are read back from its entries, from table_ and, for a deletion, from bayes_. The
// model gets two callbacks, one that deletes through DeleteCategory and one that counts in
// changes_. The base SetUp has to run before the load, because it fills dir_ and removes a
// leftover category file.
class CategoryEditor : public testing_support::ClassifierTest {
 protected:
  void SetUp() override {
    ClassifierTest::SetUp();
    ASSERT_TRUE(table_.Load(dir_));  // the default set: highest id 4
  }
  CategoryEditorModel Model() {
    // The callbacks capture the fixture and reach its table, classifier and counter, so a model
    // must not outlive the test that made it.
    return CategoryEditorModel(
        table_,
        [this](int32_t id, std::string* error) {
          return DeleteCategory(id, table_, bayes_, {std::make_shared<Articles>(), nullptr}, error);
        },
        [this] { ++changes_; });
  }
  // Reports success without touching any storage, so a deletion shows in bayes_ and table_ alone.
  struct Articles : CategoryArticleTable {
    bool ClearCategory(int) override { return true; }
  };
  CCategoryData table_;
  int changes_ = 0;
};

TEST_F(CategoryEditor, EnableRules) {
  CategoryEditorModel m = Model();
  ASSERT_EQ(m.Entries().size(), 7u);
  EXPECT_EQ(m.Entries()[3].name, "Strategica");
  struct Step {
    const char* what;
    int select;          // -1: type `name` instead
    const char* name;
    Buttons expected;
  };
  // All steps run on one model, so their order matters: the entry chosen at index 4 stays selected
  // while the later names are typed, which is why an empty name at the end still leaves the third
  // flag set. The first step's -2 neither selects nor types.
  const Step steps[] = {
      {"opened", -2, "", {false, false, false}},
      {"a new name", -1, "Sport", {true, false, false}},
      {"blanks only", -1, " \t\r\n", {false, false, false}},
      {"an existing name exactly", -1, "Urgente", {false, false, false}},
      {"an existing name in other letter case", -1, "urgente", {true, false, false}},
      {"an existing name with blanks around", -1, "  Urgente\t", {false, false, false}},
      {"a list entry chosen", 4, "", {false, true, true}},
      {"then a new name", -1, "Cronaca", {true, true, true}},
      {"then its own name", -1, "Importante", {false, true, true}},
      {"then nothing", -1, "", {false, false, true}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.select >= 0) {
      EXPECT_EQ(m.Select(s.select), 13);  // "Importante" is blue
      EXPECT_EQ(m.Name(), "Importante");
    } else if (s.select == -1) {
      m.SetName(s.name);
    }
    EXPECT_EQ(m.Enabled(), s.expected);
  }
}

TEST_F(CategoryEditor, AddModifyDelete) {
  CategoryEditorModel m = Model();
  std::string error;
  m.SetName("Sport");
  ASSERT_TRUE(m.Add(PaletteColor(10), error));
  EXPECT_EQ(table_.Lookup(5).name, "Sport");  // highest id 4 + 1
  EXPECT_EQ(table_.GetColor(5), PaletteColor(10));
  EXPECT_EQ(m.Entries().back().id, 5);
  EXPECT_EQ(m.Name(), "");
  EXPECT_EQ(changes_, 1);

  // Index 7 is the category added above, the eighth entry of a list that began with seven.
  m.Select(7);
  m.SetName("Calcio");
  ASSERT_TRUE(m.Modify(PaletteColor(3), error));
  EXPECT_EQ(table_.Lookup(5).name, "Calcio");
  EXPECT_EQ(table_.GetColor(5), PaletteColor(3));
  EXPECT_FALSE(m.Enabled().modify);

  // Deleting runs the classifier's deletion: the bucket merges into "Nessuna".
  Teach(1, 5, {{1, 2}}, 3);
  m.Select(7);
  ASSERT_TRUE(m.Remove(error)) << error;
  EXPECT_FALSE(bayes_.HasBucket(1, 5));
  // The three documents learned into bucket 5 are now counted in bucket 0.
  EXPECT_EQ(bayes_.DocumentCount(1, 0), 3u);
  EXPECT_EQ(table_.Lookup(5).name, "Nessuna");
  EXPECT_EQ(m.Entries().size(), 7u);
  EXPECT_EQ(m.Enabled(), (Buttons{false, false, false}));
  EXPECT_EQ(changes_, 3);
}

TEST_F(CategoryEditor, NamesTheFileCannotHoldAreRefusedWithAMessage) {
  // Each round makes a new model over the same table_, so a name that got in would still show in
  // the next round's count.
  for (const char* bad : {"a;b", "a\rb", "a\nb"}) {
    SCOPED_TRACE(bad);
    CategoryEditorModel m = Model();
    std::string error;
    m.SetName(bad);
    EXPECT_FALSE(m.Add(0, error));
    EXPECT_EQ(error, kRefusedCategoryName);
    error.clear();
    m.Select(3);
    m.SetName(bad);
    EXPECT_FALSE(m.Modify(0, error));
    EXPECT_EQ(error, kRefusedCategoryName);
    EXPECT_EQ(table_.Count(), 7);
    EXPECT_EQ(table_.Lookup(1).name, "Strategica");
  }
  EXPECT_EQ(changes_, 0);
}

TEST_F(CategoryEditor, ARefusedDeletionKeepsTheEntry) {
  CategoryEditorModel m(
      table_, [](int32_t, std::string* error) { *error = "no"; return false; }, nullptr);
  std::string error;
  m.Select(3);
  EXPECT_FALSE(m.Remove(error));
  // The text set by the deletion callback reaches the caller unchanged.
  EXPECT_EQ(error, "no");
  EXPECT_EQ(m.Entries().size(), 7u);
}

}  // namespace
}  // namespace cv
