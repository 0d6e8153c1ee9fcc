// Whether an edited review differs from its copy taken before editing: one table of
// changes, each with the answer the review sheet's caller acts on (save or not).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reviews/query.h"

namespace cv {
namespace {

CQuery Sample() {
  CQuery q;
  q.id = 7;
  q.name = "Economia";
  q.keywords = "borsa +mercati";
  q.excluded = "calcio";
  q.flags = 0;
  q.maxResults = 100;
  q.sections = {3, 5};
  q.sources = {10, 11, 12};
  q.urlEntries = {{"Pagina A", "https://a.example/x", "Fonte A", "riassunto", 1000, 2, 77},
                  {"Pagina B", "https://b.example/y", "Fonte B", "", 2000, 0, 78}};
  q.feedEntries = {{"https://a.example/rss", 500, 1, 9}, {"https://b.example/atom", 600, 0, 10}};
  return q;
}

struct EditCase {
  const char* name;
  std::function<void(CQuery&)> edit;
  bool same;
};

TEST(QueryEdit, IsSameAsEditedComparesWhatTheSearchUses) {
  const EditCase cases[] = {
      {"nothing changed", [](CQuery&) {}, true},
      {"title", [](CQuery& q) { q.name = "Economia e finanza"; }, false},
      {"title letter case", [](CQuery& q) { q.name = "economia"; }, false},
      {"keywords", [](CQuery& q) { q.keywords += " euro"; }, false},
      {"excluded words", [](CQuery& q) { q.excluded.clear(); }, false},
      {"disabled", [](CQuery& q) { q.flags = 1; }, false},
      {"result limit", [](CQuery& q) { q.maxResults = 50; }, false},
      {"sections reordered", [](CQuery& q) { q.sections = {5, 3}; }, true},
      {"a section replaced", [](CQuery& q) { q.sections = {3, 6}; }, false},
      {"a section added", [](CQuery& q) { q.sections.push_back(8); }, false},
      {"sources reordered", [](CQuery& q) { q.sources = {12, 10, 11}; }, true},
      {"a repeated source instead of another", [](CQuery& q) { q.sources = {10, 10, 12}; }, false},
      {"a source removed", [](CQuery& q) { q.sources.pop_back(); }, false},
      {"only an address's abstract", [](CQuery& q) { q.urlEntries[1].abstract = "nuovo riassunto"; }, true},
      {"address entries reordered", [](CQuery& q) { std::swap(q.urlEntries[0], q.urlEntries[1]); }, true},
      {"an address's URL", [](CQuery& q) { q.urlEntries[0].url = "https://a.example/z"; }, false},
      {"an address's title", [](CQuery& q) { q.urlEntries[0].title = "Pagina C"; }, false},
      {"an address's source", [](CQuery& q) { q.urlEntries[1].source = "Altra"; }, false},
      {"an address's date", [](CQuery& q) { q.urlEntries[1].date = 2001; }, false},
      {"an address's category", [](CQuery& q) { q.urlEntries[1].category = 4; }, false},
      {"an address's checksum", [](CQuery& q) { q.urlEntries[1].crc = 1; }, false},
      {"an address removed", [](CQuery& q) { q.urlEntries.pop_back(); }, false},
      {"two addresses matching one earlier entry",
       [](CQuery& q) { q.urlEntries[1] = q.urlEntries[0]; }, false},
      {"feeds reordered", [](CQuery& q) { std::swap(q.feedEntries[0], q.feedEntries[1]); }, true},
      {"a feed's date", [](CQuery& q) { q.feedEntries[0].date = 501; }, false},
      {"a feed's category", [](CQuery& q) { q.feedEntries[0].category = 3; }, false},
      {"a feed's checksum", [](CQuery& q) { q.feedEntries[1].crc = 0; }, false},
      {"a feed's address", [](CQuery& q) { q.feedEntries[1].url = "https://c.example/rss"; }, false},
      {"a feed added", [](CQuery& q) { q.feedEntries.push_back({"https://d.example/rss", 0, 0, 0}); }, false},
      {"the date state alone", [](CQuery& q) { q.dateState = 2; q.date = 123; }, true},
  };
  const CQuery before = Sample();
  for (const EditCase& c : cases) {
    CQuery edited = before;
    c.edit(edited);
    EXPECT_EQ(before.IsSameAsEdited(edited), c.same) << c.name;
  }
}

}  // namespace
}  // namespace cv
