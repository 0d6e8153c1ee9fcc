// Not a test: makes a data folder for trying the program by hand (a walk-through of
// its windows), with the program's own table writers: the built-in filters, five
// reviews (one with "&" in its name, one disabled), a filter of two reviews and
// 5 000 articles over the last weeks, some with "<...>" in their titles.
// Usage: CV_WALKTHROUGH_FOLDER=/path/Data walkthrough_data
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "panes_fixture.h"
#include "store/clock.h"

namespace cv {
namespace {

class Walkthrough : public test::PanesFixture {};

TEST_F(Walkthrough, MakeTheDataFolder) {
  const char* target = std::getenv("CV_WALKTHROUGH_FOLDER");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "CV_WALKTHROUGH_FOLDER names the folder to make";
  LoadCategories();
  ClearFilters();
  AddFilter(0, "   Notizie di oggi", true, {}, 2, 0);
  AddFilter(1, "Notizie della settimana", true, {}, 3, 0);
  AddFilter(5, "Non lette", true, {}, 0, 0);
  const int32_t energy = AddReview("Energia & Citt\xe0");
  const int32_t economy = AddReview("Economia");
  const int32_t politics = AddReview("Politica");
  const int32_t europe = AddReview("Europa e mondo");
  AddReview("Sport", true);
  AddFilter(6, "Economia e politica", false, {economy, politics});
  const int32_t reviews[] = {energy, economy, politics, europe};
  const char* sources[] = {"Il Sole 24 Ore", "Corriere della Sera", "La Repubblica", "Ansa", "La Stampa"};
  const char* topics[] = {"Borsa", "Mercati", "Governo", "Parlamento", "Europa", "<Energia>", "Banche", "Lavoro"};
  const int64_t today = FromLocalTime(2026, 12, 14, 9, 0, 0);
  std::vector<Article> list;
  for (int i = 0; i < 5000; ++i) {
    Article a;
    a.review = reviews[i % 4];
    a.date = today - static_cast<int64_t>(i % 40) * 86400 - (i % 7) * 600;
    a.title = std::string(topics[i % 8]) + " Prezzi e notizie del giorno, articolo numero " + std::to_string(i);
    a.source = sources[i % 5];
    a.url = "https://example.org/articolo/" + std::to_string(i);
    a.text = "<html><body><h1>" + a.title +
             "</h1><p>Le bollette salgono ancora nel mese di dicembre secondo le stime degli analisti.</p>"
             "<p>Un secondo paragrafo con altre notizie sul tema del giorno.</p></body></html>";
    a.read = i % 3 == 0 ? 0 : 1;
    a.category = TheCategories().GetIdAt(3 + i % 4);
    a.relevance = i % 100;
    list.push_back(a);
  }
  AddArticles(list);
  FreeQueryList();
  DetachReviewTables();
  db_.reset();
  std::filesystem::remove_all(target);
  std::filesystem::copy(dir_, target, std::filesystem::copy_options::recursive);
}

}  // namespace
}  // namespace cv
