// The table wrappers through which reviews and filters are stored. The database object
// owns them; the program attaches them here once the database is open and detaches
// them (all null) before it closes it. While nothing is attached the review list works
// in memory alone and every storage step reports its table as missing.
//
// The wrappers keep their current record in members, so one wrapper serves one thread
// at a time: the review and filter code takes turns on them through one mutex.
#pragma once
#include <mutex>

#include "store/cb_data.h"
#include "store/cb_tables.h"

namespace cv {

struct ReviewTables {
  CCBQuery* queries = nullptr;
  CCBQueryString* queryStrings = nullptr;
  CCBView* views = nullptr;
  CCBQViews* qviews = nullptr;
  CCBSection* sections = nullptr;
  CCBPaper* papers = nullptr;
  CCBUrls* urls = nullptr;
  CCBRss* rss = nullptr;
};

void AttachReviewTables(const ReviewTables& tables);
// The wrappers of the database object.
void AttachReviewTables(CCBData& db);
void DetachReviewTables();

namespace review_store {

// The attached wrappers and the mutex that makes their users take turns.
const ReviewTables& Tables();
std::mutex& TablesMutex();

// Marks every live row of the id deleted in a table open for writing (tag "ID");
// returns how many. The wrapper's modified switch is set when any was.
int RemoveRows(CCBFile& table, int id);

}  // namespace review_store
}  // namespace cv
