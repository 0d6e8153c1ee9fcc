// Numbers of the review subsystem's texts in res/strings/reviews.txt.
#pragma once

namespace cv {

enum : int {
  IDS_NEW_REVIEW = 183,             // "Nuova Rassegna"
  IDS_NEW_VIEW = 189,               // "Nuovo Filtro"
  IDS_REVIEW_TITLE_TOO_LONG = 3101,  // a title wider than the table's title column
  IDS_VIEW_FILE_BAD_VALUE = 3102,   // a filter file value the criterion does not allow
  IDS_VIEW_FILE_BAD_CODE = 3103,    // a filter file criterion or operator code out of range
  IDS_VIEW_APPEND_FAILED = 3104,    // the new filter's row was refused by the table
  IDS_REVIEW_TITLE_TAKEN = 3105,    // the review's row was refused: another bears the title
  IDS_REVIEW_NOT_SAVED = 3106,      // the review could not be written to the tables
  IDS_REVIEW_SERVICES_MISSING = 3107,  // no review services installed: nothing was done
};

}  // namespace cv
