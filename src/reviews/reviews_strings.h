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
  IDS_ENTRY_SECTION_TOO_HIGH = 3108,   // an address's section index beyond the CATEG column
  IDS_MOVE_REVIEW_GONE = 3109,         // the review chosen to move articles to was deleted meanwhile
  IDS_SHELL_FILE_TOO_LARGE = 3110,     // a review or filter file over the size limit
  IDS_SHELL_FILE_UNREADABLE = 3111,    // a review or filter file that cannot be read, and why
  IDS_SECTION_CODES_OUT_OF_RANGE = 3112,  // a review file's section codes the table cannot keep
  IDS_IMPORT_REFUSED = 3120,           // a review or filter file not imported (the file, why)
  IDS_IMPORT_NOT_TEXT = 3121,          // why: the file is no text (in words)
  IDS_IMPORT_REVIEW_NOT_TEXT = 3122,   // why: control characters in a review's texts
  IDS_IMPORT_VIEW_NOT_TEXT = 3123,     // why: control characters in a filter's name
  // The review sheet's refusals.
  IDS_QUERY_TITLE_MISSING = 138,
  IDS_QUERY_TITLE_TAKEN = 139,
  IDS_QUERY_KEYWORDS_MISSING = 140,
  IDS_QUERY_SECTION_MISSING = 141,
  IDS_QUERY_SOURCE_MISSING = 142,
  IDS_QUERY_KEYWORDS_TOO_LONG = 282,
  // Column heads and filter entries of the sheet's pages.
  IDS_COLUMN_SECTION = 235,
  IDS_COLUMN_TITLE = 518,
  IDS_COLUMN_ADDRESS = 519,
  IDS_COLUMN_SOURCE = 520,
  IDS_KIND_FIRST = 732,  // + periodicity of a printed periodical (0 to 3)
  IDS_KIND_WEBZINE = 736,
  IDS_KIND_AGENCY = 737,
  IDS_SUBSCRIPTION_YES = 738,
  IDS_SUBSCRIPTION_NO = 739,
  IDS_COLUMN_NAME = 740,
  IDS_COLUMN_COUNTRY = 741,
  IDS_COLUMN_KIND = 742,
  IDS_FILTER_ALL = 744,  // " Tutti": its blank sorts it first
  IDS_FILTER_TICKED = 745,
  IDS_FILTER_UNTICKED = 746,
  IDS_QUERY_SHEET_CAPTION = 747,
  IDS_COLUMN_REGION = 773,
};

}  // namespace cv
