// The automatic e-mail entries in the settings store and the list window's model.
#include "mail/auto_email.h"

#include <gtest/gtest.h>

#include <map>

#include "mail/mail_message.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

// The overloads choose the stored type: quoted values go in as strings, numbers as DWORDs. The
// filter id is therefore text ("3"), while the switches and the review id are numbers.
void Put(const std::string& name, const std::string& value) {
  WriteRegistryString(kUser, kAutomationKey, name, value);
}
void Put(const std::string& name, uint32_t value) { WriteRegistryDword(kUser, kAutomationKey, name, value); }

// Present means non-empty text, or a number other than the default 12345. An empty string counts
// as absent, and so would a stored 12345.
bool Stored(const std::string& name) {
  return !ReadRegistryString(kUser, kAutomationKey, name).empty() ||
         ReadRegistryDword(kUser, kAutomationKey, name, 12345) != 12345;
}

class AutoEmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears entries 0 to 5 only, so a test that writes a higher number would leave it to the next
    // one. Some tests also call SetUp midway to empty the store again.
    for (int n = 0; n < 6; ++n) {
      const std::string base = "Filter" + std::to_string(n);
      DeleteRegistryValue(kAutomationKey, base);
      for (const char* s : {"_enabled", "_queryid", "_email", "_subject", "_body", "_index", "_date", "_highlight",
                            "_mhtml", "_pdf", "_insert", "_index_in_body"})
        DeleteRegistryValue(kAutomationKey, base + s);
    }
  }

  // Sets only these fields; the others keep the defaults of the constructor.
  static CAutoEmail Entry(int filter, const std::string& to) {
    CAutoEmail e;
    e.enabled = true;
    e.filterId = filter;
    e.recipients = to;
    e.subject = "Rassegna " + std::to_string(filter);
    return e;
  }
};

TEST_F(AutoEmailTest, AnEmptyFilterValueEndsTheList) {
  Put("Filter0", "3");
  Put("Filter0_enabled", 1);
  Put("Filter0_email", "anna@example.org");
  Put("Filter1", "7");
  Put("Filter1_enabled", 1);
  Put("Filter1_email", "piero@example.org");
  // Reading stops at this value, so the complete entry in Filter3 isn't reached and the list has
  // two entries.
  Put("Filter2", "");
  Put("Filter3", "9");
  Put("Filter3_email", "late@example.org");
  const auto list = LoadAutoEmails();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].filterId, 3);
  EXPECT_EQ((*list)[1].filterId, 7);
  SetUp();
  // With no entries the result is a null pointer, not an empty list, so callers test it before
  // use.
  EXPECT_FALSE(LoadAutoEmails());
}

TEST_F(AutoEmailTest, EveryValueIsReadAndMissingOnesReadZero) {
  // Only the leading number counts, giving filter 12.
  Put("Filter0", "12 trailing");
  Put("Filter0_enabled", 1);
  Put("Filter0_queryid", 44);
  Put("Filter0_email", "a@x.it;b@y.it");
  Put("Filter0_subject", "Oggi #date#");
  Put("Filter0_body", "Testo");
  Put("Filter0_date", 1);
  Put("Filter0_highlight", 1);
  Put("Filter0_pdf", 1);
  Put("Filter0_insert", "/home/u/head.html");
  Put("Filter0_index_in_body", 1);
  const auto list = LoadAutoEmails();
  ASSERT_TRUE(list);
  const CAutoEmail& e = list->front();
  EXPECT_EQ(e.filterId, 12);
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.reviewId, 44);
  EXPECT_EQ(e.recipients, "a@x.it;b@y.it");
  EXPECT_EQ(e.subject, "Oggi #date#");
  EXPECT_EQ(e.text, "Testo");
  EXPECT_FALSE(e.indexOnly);  // no "_index": off, whatever the constructor says
  EXPECT_TRUE(e.articleDates);
  EXPECT_TRUE(e.highlight);
  // "_mhtml" wasn't written either, and a missing switch reads as off.
  EXPECT_FALSE(e.mhtml);
  EXPECT_TRUE(e.pdf);
  EXPECT_EQ(e.indexTemplate, "/home/u/head.html");
  EXPECT_TRUE(e.indexInBody);
}

TEST_F(AutoEmailTest, AnEntryWithoutAnAtSignIsSwitchedOff) {
  struct {
    const char* recipients;
    bool enabled;
  } cases[] = {{"anna@example.org", true}, {"anna.example.org", false}, {"", false}};
  for (const auto& c : cases) {
    SetUp();
    Put("Filter0", "1");
    // The stored switch is on in each case, so an entry that comes back off was switched off for
    // its recipients alone.
    Put("Filter0_enabled", 1);
    Put("Filter0_email", c.recipients);
    EXPECT_EQ(LoadAutoEmails()->front().enabled, c.enabled) << c.recipients;
  }
}

TEST_F(AutoEmailTest, SavingRenumbersAndLeavesNothingOfRemovedEntries) {
  AutoEmailList three = {Entry(1, "a@x.it"), Entry(2, "b@x.it"), Entry(3, "c@x.it")};
  SaveAutoEmails(&three);
  // Shows that Stored() can see such a value at all, which gives the checks for its absence below
  // their meaning.
  ASSERT_TRUE(Stored("Filter2_email"));
  auto list = LoadAutoEmails();
  // Filters 2 and 3 move down to Filter0 and Filter1, so the values that Filter2 had must all go,
  // or the next load would read a third entry.
  list->erase(list->begin());
  SaveAutoEmails(list.get());
  const auto after = LoadAutoEmails();
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].filterId, 2);
  EXPECT_EQ((*after)[1].filterId, 3);
  for (const char* gone : {"Filter2", "Filter2_enabled", "Filter2_email", "Filter2_subject", "Filter2_index_in_body"})
    EXPECT_FALSE(Stored(gone)) << gone;
  // A null list removes the stored entries altogether.
  SaveAutoEmails(nullptr);
  EXPECT_FALSE(LoadAutoEmails());
  EXPECT_FALSE(Stored("Filter0"));
}

TEST_F(AutoEmailTest, TheListWindowSortsByFilterNameAndStoresThatOrder) {
  const std::map<int, std::string> names = {{1, "zeta"}, {2, "Alfa"}, {3, "beta"}};
  // Filter 9 is in the store but not among these names, like a filter that was deleted after its
  // entry was made.
  auto filterName = [&](int id) -> std::optional<std::string> {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
  AutoEmailList stored = {Entry(1, "z@x.it"), Entry(2, "a@x.it"), Entry(3, "b@x.it"), Entry(9, "gone@x.it")};
  // The entry of filter 3, "beta", which is also row 2 once the list is sorted.
  stored[2].enabled = false;
  SaveAutoEmails(&stored);
  MailAutomationModel model(true, LoadAutoEmails(), filterName);
  ASSERT_EQ(model.Rows(), 4u);
  std::vector<std::string> shown;
  for (size_t r = 0; r < model.Rows(); ++r) shown.push_back(model.FilterText(r));
  EXPECT_EQ(shown, (std::vector<std::string>{"", "Alfa", "beta", "zeta"}));  // a missing filter shows no name
  EXPECT_FALSE(model.Checked(2));

  // Edit the "beta" entry, delete the one without a filter, add one, tick all.
  CMailDlg editor(MailTransportKind::kDesktop);
  model.FillEditor(2, editor);
  EXPECT_TRUE(editor.entryEditing);
  EXPECT_EQ(editor.recipients, "b@x.it");
  EXPECT_FALSE(editor.noHighlight);
  editor.subject = "Nuovo oggetto";
  // The editor holds the inverse of the entry's highlight field, so ticking this must store
  // highlight = false.
  editor.noHighlight = true;
  editor.editorIndexInBody = true;
  model.UpdateFromEditor(2, editor);
  // The rows below move up: "Alfa" is now 0, "beta" 1 and "zeta" 2, so the new entry gets index 3.
  model.Delete(0);
  CMailDlg fresh(MailTransportKind::kDesktop);
  model.FillEditorForNew(fresh);
  EXPECT_TRUE(fresh.recipients.empty());
  fresh.filterId = 3;
  fresh.reviewId = 8;
  fresh.recipients = "n@x.it";
  EXPECT_EQ(model.AddFromEditor(fresh), 3u);
  EXPECT_TRUE(model.Checked(3));
  model.CheckAll(false);
  // Row 1 is "beta" since the deletion; it is the only entry left ticked.
  model.SetChecked(1, true);
  model.Ok();

  const auto after = LoadAutoEmails();
  ASSERT_EQ(after->size(), 4u);
  std::vector<int> order;
  for (const CAutoEmail& e : *after) order.push_back(e.filterId);
  // Alfa, beta, zeta, then the new entry. It also belongs to filter 3 but stays at the end, as
  // adding doesn't sort the rows again.
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 3}));
  EXPECT_FALSE((*after)[0].enabled);
  EXPECT_TRUE((*after)[1].enabled);
  EXPECT_EQ((*after)[1].subject, "Nuovo oggetto");
  EXPECT_FALSE((*after)[1].highlight);
  EXPECT_TRUE((*after)[1].indexInBody);
  EXPECT_EQ((*after)[3].reviewId, 8);
  // It was ticked when added, and CheckAll(false) cleared it afterwards.
  EXPECT_FALSE((*after)[3].enabled);
}

}  // namespace
}  // namespace cv
