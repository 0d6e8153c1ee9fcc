// "Modifica dati articolo..." over real tables: what the dialog starts with, the
// abstract rule, the review id by exact title, the write-back, and the changes that
// cannot be written; the dialog's own rules (line breaks, trimming, the entry to start
// on, the custom source name).
#include "maintenance/article_data.h"

#include "classify/categories.h"
#include "maintenance_fixture.h"
#include "retrieval/custom_sources.h"
#include "reviews/query_cache.h"
#include "store/cb_data.h"

namespace cv::test {
namespace {

// Plays the dialog side of the command. EditArticleData copies the values before anything touches
// them, so `shown` holds what the command offered, not what the test typed. Only then does `edit`
// change them in place as a user would, and `onShow` runs last, as something that happens while
// the dialog is still open.
class FakeArticleWindows : public ArticleDataWindows {
 public:
  bool EditArticleData(ArticleDataValues& values) override {
    shown = values;
    ++dialogs;
    if (edit) edit(values);
    if (onShow) onShow();
    return save;
  }
  // Only notes the row and fills nothing, so after a save the list's cache still holds the rows it
  // had before.
  void RefillList(int row) override { refills.push_back(row); }
  void Notice(const std::string& text) override { notices.push_back(text); }

  bool save = true;
  int dialogs = 0;
  ArticleDataValues shown;
  std::function<void(ArticleDataValues&)> edit;
  std::function<void()> onShow;
  std::vector<int> refills;
  std::vector<std::string> notices;
};

class ArticleDataTest : public MaintenanceFixture {
 protected:
  // One title is the beginning of the other on purpose: a lookup by prefix could confuse the two
  // reviews, an exact one cannot.
  void SetUp() override {
    MaintenanceFixture::SetUp();
    LoadCategories();
    rome_ = AddReview("Roma");
    other_ = AddReview("Roma antica");
  }
  // One article of review Rome with this page and abstract, listed and selected.
  void ListArticle(const std::string& page, const std::string& abstract, const std::string& title = "Titolo") {
    // Each call adds a record and leaves the earlier ones in the table, so a looping test gathers
    // several articles in the same review. The two dates differ by a day, which makes a swap of
    // `date` and `artDate` visible.
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(a.AddNew());
    a.reviewId = rome_;
    a.date = static_cast<time_t>(Day(2024, 3, 5, 0, 0));
    a.artDate = static_cast<time_t>(Day(2024, 3, 4, 0, 0));
    a.title = title;
    a.author = "Autore";
    a.url = "http://news.example.org/a";
    a.source = "Fonte";
    a.section = "Cronaca";
    a.text = page;
    a.abstractText = abstract;
    ASSERT_TRUE(a.Update());
    // The record number is taken after Update and before Close, while the table still stands on
    // the new record.
    recno_ = static_cast<int32_t>(a.RecNo());
    a.Close();
    ShowReview(rome_);
    // The row is looked up by record number because its place in the list depends on what earlier
    // calls added.
    port_.SetRowState(list_->Cache().FindRecord(recno_), true);
  }
  // The stored record.
  void Read(CCBArticle& a) {
    // Leaves the table open on the record, and the caller closes it. A failed ASSERT returns from
    // this helper only, so the test goes on with whatever fields the table object holds.
    ASSERT_TRUE(a.Open(1));
    ASSERT_TRUE(a.Go(recno_));
  }

  FakeArticleWindows windows_;
  int32_t rome_ = 0, other_ = 0, recno_ = 0;
};

// Two ways to have no selection: a list that was never filled, and a listed article whose
// selection was cleared. Both must end before the dialog is opened.
TEST_F(ArticleDataTest, WithoutASelectedRowNothingHappens) {
  EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kNothing);
  ListArticle("<p>pagina</p>", "");
  port_.ClearSelection();
  EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kNothing);
  EXPECT_EQ(windows_.dialogs, 0);
}

TEST_F(ArticleDataTest, TheDialogStartsWithTheRowAndTheStoredAbstract) {
  ListArticle("<p>pagina</p>", "L'abstract<br>in due righe");
  // A refused dialog is enough here, because `shown` is filled before the answer is given.
  windows_.save = false;
  EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kCancelled);
  const ArticleDataValues& v = windows_.shown;
  EXPECT_EQ(v.title, "Titolo");
  EXPECT_EQ(v.author, "Autore");
  EXPECT_EQ(v.review, "Roma");
  EXPECT_EQ(v.source, "Fonte");
  EXPECT_EQ(v.section, "Cronaca");
  EXPECT_EQ(v.url, "http://news.example.org/a");
  EXPECT_EQ(v.abstract, "L'abstract<br>in due righe");
  EXPECT_EQ(v.date, Day(2024, 3, 5, 0, 0));
  EXPECT_EQ(v.artDate, Day(2024, 3, 4, 0, 0));
  EXPECT_EQ(v.categoryIndex, 0);
  EXPECT_TRUE(windows_.refills.empty());
  // The hide and the show must balance on the cancelled path too, or the frame's category would
  // stay hidden.
  EXPECT_EQ(frame_.categoryHides, 1);
  EXPECT_EQ(frame_.categoryShows, 1);
}

// Without a stored abstract the dialog offers the one the exports write: the headline
// is left out whole, also when the title holds "<" and ">".
TEST_F(ArticleDataTest, AnAbstractMadeForTheDialogLeavesTheHeadlineOut) {
  const std::string title = "<Energia> Prezzi del gas in aumento per le famiglie";
  // The page may hold the title's brackets escaped or raw. Raw, "<Energia>" reads like a tag, yet
  // both forms must be recognised as the headline and dropped.
  for (const char* headline : {"&lt;Energia&gt; Prezzi del gas in aumento per le famiglie",
                               "<Energia> Prezzi del gas in aumento per le famiglie"}) {
    ListArticle(std::string("<html><body><h1>") + headline +
                    "</h1><p>Le bollette salgono ancora nel mese di dicembre secondo le stime.</p></body></html>",
                "", title);
    windows_.save = false;
    OnModifyArticle(windows_);
    EXPECT_EQ(windows_.shown.abstract, "Le bollette salgono ancora nel mese di dicembre secondo le stime.")
        << headline;
  }
}

TEST_F(ArticleDataTest, TheAbstractIsStoredOnlyWhenItChanged) {
  struct Case {
    const char* name;
    const char* page;
    const char* stored;
    // A null pointer rather than an empty text means "not edited", so that emptying the abstract
    // remains a case of its own.
    const char* typed;  // null: left as the dialog showed it
    const char* after;
  };
  const Case cases[] = {
      {"a stored abstract left alone", "<p>pagina</p>", "vecchio", nullptr, "vecchio"},
      {"a stored abstract changed", "<p>pagina</p>", "vecchio", "nuovo", "nuovo"},
      {"a stored abstract emptied", "<p>pagina</p>", "vecchio", "", ""},
      {"the page's text shown and left alone is not stored", "<p>Il testo della pagina</p>", "", nullptr, ""},
      {"the page's text edited is stored", "<p>Il testo della pagina</p>", "", "Il testo", "Il testo"},
      {"typed for an article without page or abstract", "", "", "scritto a mano", "scritto a mano"},
  };
  // The baseline for "changed" has to be the text the dialog showed, not the stored one. In the
  // fourth case nothing is stored and the dialog shows "Il testo della pagina."; compared with the
  // stored field, an untouched dialog would look edited and the made-up abstract would be saved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListArticle(c.page, c.stored);
    windows_.edit = [&c](ArticleDataValues& v) {
      if (c.typed) v.abstract = c.typed;
    };
    EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kSaved);
    // Picks the cases where the abstract has to be made from the page. The full stop at the end is
    // not in the page; it is added when the abstract is made.
    if (std::string(c.stored).empty() && std::string(c.page).size() > 0) {
      EXPECT_EQ(windows_.shown.abstract, "Il testo della pagina.");  // as the exports write it
    }
    CCBArticle& a = db_->articles;
    Read(a);
    EXPECT_EQ(a.abstractText, c.after);
    EXPECT_EQ(a.text, c.page);  // the page itself never changes
    a.Close();
  }
}

TEST_F(ArticleDataTest, TheValuesAreWrittenBackAndTheListFilledAgain) {
  LoadCategories();
  ListArticle("<p>pagina</p>", "");
  windows_.edit = [this](ArticleDataValues& v) {
    v.title = "Nuovo titolo";
    v.author = "Nuovo autore";
    v.source = "Altra fonte";
    v.section = "Esteri";
    v.url = "http://news.example.org/b";
    v.review = "Roma antica";
    v.date = Day(2024, 2, 1, 0, 0);
    v.artDate = Day(2024, 1, 31, 0, 0);
    // Takes the second category if there is one, so that the index changes, and otherwise stays at
    // the first, which keeps the index valid.
    v.categoryIndex = TheCategories().Count() > 1 ? 1 : 0;
  };
  EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kSaved);
  CCBArticle& a = db_->articles;
  Read(a);
  EXPECT_EQ(a.title, "Nuovo titolo");
  EXPECT_EQ(a.author, "Nuovo autore");
  EXPECT_EQ(a.source, "Altra fonte");
  EXPECT_EQ(a.section, "Esteri");
  EXPECT_EQ(a.url, "http://news.example.org/b");
  EXPECT_EQ(a.reviewId, other_);  // the exact title, not the first that begins with it
  EXPECT_EQ(a.date, Day(2024, 2, 1, 0, 0));
  EXPECT_EQ(a.artDate, Day(2024, 1, 31, 0, 0));
  // The dialog works with a position in the category list, while the record keeps the category's
  // id.
  EXPECT_EQ(a.category, TheCategories().GetIdAt(TheCategories().Count() > 1 ? 1 : 0));
  a.Close();
  // The article now belongs to another review, but its row is still in the cache because the fake
  // refills nothing. The row's review name must therefore have been changed in place by the
  // command itself.
  const int row = list_->Cache().FindRecord(recno_);
  EXPECT_EQ(windows_.refills, std::vector<int>{row});
  EXPECT_STREQ(list_->Cache().Row(row)->reviewName, "Roma antica");

  // A review name that no review has gives -1.
  ShowReview(other_);
  // The first save moved the article here, and it is the only one in this review, so it is row 0.
  port_.SetRowState(0, true);
  windows_.edit = [](ArticleDataValues& v) { v.review = "Nessuna rassegna"; };
  EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kSaved);
  Read(a);
  EXPECT_EQ(a.reviewId, -1);
  a.Close();
}

TEST_F(ArticleDataTest, ChangesThatCannotBeWrittenAreReported) {
  struct Case {
    const char* name;
    // Run through `onShow`, that is after the command has read the article and before it writes,
    // the gap in which another user of the table can interfere.
    std::function<void()> meanwhile;
    int text;
  };
  const Case cases[] = {
      {"the article was deleted meanwhile",
       [this] {
         // The record is deleted under the open dialog, so the number the command remembers no
         // longer leads to a live article.
         CCBArticle& a = db_->articles;
         ASSERT_TRUE(a.Open(0));
         ASSERT_TRUE(a.Go(recno_));
         a.DeleteRecord();
         a.Close();
       },
       kTextArticleGone},
      {"another article took its place",
       [this] {
         // The record number stays valid but now carries another address and title. The command
         // must notice this, or it would overwrite a different article.
         CCBArticle& a = db_->articles;
         ASSERT_TRUE(a.Open(0));
         ASSERT_TRUE(a.Go(recno_));
         a.url = "http://altro.example.org/";
         a.title = "Altro";
         ASSERT_TRUE(a.Update());
         a.Close();
       },
       kTextArticleGone},
      {"the table cannot be opened",
       [this] { db_->articles.SetUpTable(&db_->engine(), dir_ + "mancante/", kArticlesTable); },
       kTextArticleNotSaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case points the table at a folder that does not exist. Setting it up again in each
    // round lets the cases stand in any order.
    db_->articles.SetUpTable(&db_->engine(), dir_, kArticlesTable);
    ListArticle("<p>pagina</p>", "");
    // The fake is shared by all rounds, so its records are emptied to make the count of one notice
    // hold for this round alone.
    windows_.notices.clear();
    windows_.refills.clear();
    windows_.edit = [](ArticleDataValues& v) { v.title = "Cambiato"; };
    windows_.onShow = c.meanwhile;
    EXPECT_EQ(OnModifyArticle(windows_), ArticleDataResult::kNotSaved);
    ASSERT_EQ(windows_.notices.size(), 1u);
    EXPECT_EQ(windows_.notices[0], LoadResString(c.text));
    EXPECT_TRUE(windows_.refills.empty());
  }
  // Undoes the last case, which leaves the table on the missing folder.
  db_->articles.SetUpTable(&db_->engine(), dir_, kArticlesTable);
}

TEST(ArticleDataDialog, LineBreaksTrimAndTheEntryToStartOn) {
  EXPECT_EQ(AbstractForEditing("uno<br>due<BR>tre"), "uno\ndue\ntre");
  // "\r\n" counts as one break, while a lone "\n" or "\r" gives one each: three breaks here, not
  // four.
  EXPECT_EQ(AbstractForStoring("uno\r\ndue\ntre\rquattro"), "uno<br>due<br>tre<br>quattro");
  EXPECT_EQ(AbstractForStoring(AbstractForEditing("a<br>b")), "a<br>b");
  ArticleDataValues v;
  v.title = "  Titolo \t";
  v.source = " Fonte\r\n";
  v.author = " A ";
  v.url = " http://x/ ";
  v.abstract = "\n testo \n";
  v.section = " Sezione ";  // chosen from a list: left as it is
  TrimArticleData(v);
  EXPECT_EQ(v.title, "Titolo");
  EXPECT_EQ(v.source, "Fonte");
  EXPECT_EQ(v.author, "A");
  EXPECT_EQ(v.url, "http://x/");
  EXPECT_EQ(v.abstract, "testo");
  EXPECT_EQ(v.section, " Sezione ");
  // "Roma antica" stands before "Roma", so a search by prefix alone would answer 0 for "Roma"
  // instead of 1.
  const std::vector<std::string> reviews = {"Roma antica", "Roma", "Milano"};
  EXPECT_EQ(PickListEntry(reviews, "Roma"), 1);   // the exact title first
  EXPECT_EQ(PickListEntry(reviews, "Mil"), 2);    // else the first that begins with it
  EXPECT_EQ(PickListEntry(reviews, "Napoli"), -1);
  EXPECT_EQ(PickListEntry(reviews, ""), -1);
}

TEST_F(ArticleDataTest, AChangedSourceNameBecomesTheHostsCustomName) {
  // The custom names live outside the fixture's objects, so they are unloaded before and after to
  // keep this test apart from the others.
  UnloadCustomSourceNames();
  ArticleDataValues v;
  v.url = "http://news.example.org/a";
  v.source = "Fonte";
  EXPECT_FALSE(RecordCustomSourceName("Fonte", v));
  v.source = "fonte";  // only the letter case changed
  EXPECT_TRUE(RecordCustomSourceName("Fonte", v));
  // The name is filed under the host alone: the path "/a" of the address plays no part in the
  // lookup.
  EXPECT_EQ(LookupCustomSourceName("news.example.org"), "fonte");
  // The tab and the line feed each become one space, so a stored name stays on one line.
  v.source = "Nome\tcon\ncontrolli";
  EXPECT_TRUE(RecordCustomSourceName("fonte", v));
  EXPECT_EQ(LookupCustomSourceName("news.example.org"), "Nome con controlli");
  // "x" differs from the source in `v`, so the false result comes from the address and not from an
  // unchanged name.
  v.url = "";  // no host to name
  EXPECT_FALSE(RecordCustomSourceName("x", v));
  UnloadCustomSourceNames();
}

}  // namespace
}  // namespace cv::test
