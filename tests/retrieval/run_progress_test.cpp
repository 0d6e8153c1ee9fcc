// What the download progress window shows: one row per address, the four states with
// their texts and colours, the step line, and the bar over a 64-bit range.
#include "retrieval/run_progress.h"

#include <gtest/gtest.h>

#include "net/socket.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "retrieval/run_prompts.h"

namespace cv {
namespace {

std::string Core(const char* utf8) { return Utf8ToCp1252(utf8); }

TEST(ProgressContent, OneRowPerAddress) {
  ProgressContent c;
  EXPECT_EQ(c.AddRow("http://a/1", "Corriere", "Titolo uno"), 0);
  EXPECT_EQ(c.AddRow("http://a/2", "Repubblica", "Titolo due"), 1);
  EXPECT_EQ(c.AddRow("http://a/1", "Altro", "Altro titolo"), -1);
  ASSERT_EQ(c.Rows().size(), 2u);
  EXPECT_EQ(c.Rows()[0].source, "Corriere");
  EXPECT_EQ(c.Rows()[0].stateText, "in attesa");
  EXPECT_EQ(c.Rows()[0].state, RowState::kWaiting);
  // A state for the address changes the first row.
  EXPECT_EQ(c.SetRowState("http://a/1", "recuperato"), 0);
  EXPECT_EQ(c.Rows()[0].state, RowState::kFetched);
  EXPECT_EQ(c.SetRowState("http://b/9", "recuperato"), -1);
  c.DeleteAllRows();
  EXPECT_TRUE(c.Rows().empty());
  EXPECT_EQ(c.AddRow("http://a/1", "Corriere", "Titolo uno"), 0);
}

TEST(ProgressContent, StatesTextsAndColours) {
  struct Case {
    const char* status;
    RowState state;
    const char* shown;
    ColorRef colour;
  } cases[] = {
      {"in ricezione", RowState::kReceiving, "in ricezione", Rgb(0, 0, 128)},
      {"Errore recuperando", RowState::kError, "errore", Rgb(128, 0, 0)},
      {"recuperato", RowState::kFetched, "recuperato", Rgb(0, 0, 0)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    ProgressContent c;
    c.AddRow("u", "s", "t");
    c.SetRowState("u", k.status);
    EXPECT_EQ(c.Rows()[0].state, k.state);
    EXPECT_EQ(c.Rows()[0].stateText, k.shown);
    EXPECT_EQ(RowStateColour(k.state), k.colour);
  }
  EXPECT_EQ(RowStateColour(RowState::kWaiting), Rgb(128, 128, 128));
  // An unknown text is shown as it is and leaves the state.
  ProgressContent c;
  c.AddRow("u", "s", "t");
  c.SetRowState("u", "in ricezione");
  c.SetRowState("u", "-");
  EXPECT_EQ(c.Rows()[0].stateText, "-");
  EXPECT_EQ(c.Rows()[0].state, RowState::kReceiving);
}

TEST(ProgressContent, CaptionAndBar) {
  ProgressContent c;
  EXPECT_EQ(c.Caption(), Core("Attendere prego.\nCollegamento al server Clipvane in corso..."));
  c.SetReviewCount(4);
  EXPECT_EQ(c.Range(), 4);
  EXPECT_EQ(c.Position(), 0);
  c.SetReviewCaption(1, Core("Economia è"));
  EXPECT_EQ(c.Caption(), Core("Aggiornamento in corso della Rassegna:\nEconomia è"));
  EXPECT_EQ(c.ReviewIndex(), 1);
  EXPECT_EQ(c.Position(), 1);  // one job per review until the range is set
  c.SetProgressRange(10);
  EXPECT_EQ(c.Range(), 40);
  EXPECT_EQ(c.Position(), 10);
  c.SetProgressPos(25);
  EXPECT_EQ(c.ScaledPosition(1000), 625);
  c.SetReviewCaption(2, "");
  EXPECT_EQ(c.Position(), 20);
  EXPECT_EQ(c.JobCount(), 10);
}

// 300 reviews of 400 articles each pass the 16-bit range the bar once had: the bar
// still shows the true share, and positions outside the range are held at its ends.
TEST(ProgressContent, RangeBeyondSixteenBits) {
  ProgressContent c;
  c.SetReviewCount(300);
  c.SetProgressRange(400);
  EXPECT_EQ(c.Range(), 120000);
  c.SetProgressPos(60000);
  EXPECT_EQ(c.ScaledPosition(10000), 5000);
  c.SetProgressPos(119999);
  EXPECT_EQ(c.ScaledPosition(10000), 9999);
  c.SetProgressPos(500000);
  EXPECT_EQ(c.ScaledPosition(10000), 10000);
  c.SetProgressPos(-3);
  EXPECT_EQ(c.ScaledPosition(10000), 0);
  c.SetReviewCount(0);
  EXPECT_EQ(c.ScaledPosition(10000), 0);
  // Far past 2^31.
  c.SetReviewCount(2000000000);
  c.SetProgressRange(2000000000);
  c.SetProgressPos(c.Range() / 4);
  EXPECT_EQ(c.ScaledPosition(10000), 2500);
}

TEST(ProgressContent, CancelSetsBothFlags) {
  g_bCancelRun = 0;
  g_HTTPCancel = 0;
  CancelDownloadRun();
  EXPECT_EQ(g_bCancelRun.load(), 1);
  EXPECT_EQ(g_HTTPCancel.load(), 1);
  g_bCancelRun = 0;
  g_HTTPCancel = 0;
}

TEST(RunPrompts, NobodyAnswersThenTheSafeAnswersStand) {
  int64_t date = 123;
  EXPECT_EQ(TheRunPrompts().OfferProgramUpdate(), 2);
  EXPECT_FALSE(TheRunPrompts().ChooseRefreshDate(date));
  EXPECT_EQ(date, 123);
}

}  // namespace
}  // namespace cv
