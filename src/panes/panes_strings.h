// Numbers of the panes' texts in res/strings/panes.txt.
#pragma once

namespace cv {

enum : int {
  IDS_CANNOT_CONTINUE = 147,          // caption of the row cache's notices
  IDS_MENU_STOP = 153,                // "Stop" of the article pane's menu additions
  IDS_DELETE_DUPLICATES = 281,        // question before deleting repeated articles
  IDS_DELETE_SELECTED_MANY = 301,     // "... i %d articoli selezionati?"
  IDS_DELETE_SELECTED_ONE = 302,      // "... l'articolo selezionato?"
  IDS_DELETE_FAULTY = 303,            // question before deleting faulty articles
  IDS_DELETE_SAME_TITLE = 304,        // question before deleting same-title articles
  IDS_MONTH_FIRST = 470,              // 470..481: month names, January first
  IDS_COLUMN_READ = 491,              // 491..498: column titles of columns 0..7
  IDS_COLUMN_ARTICLE_DATE = 564,      // column 6
  IDS_MENU_RELOAD = 712,              // "Aggiorna..." of the article pane's menu additions
  IDS_NO_MEMORY = 2100,               // no mapping could hold the rows
  IDS_LIST_CUT = 2101,                // the rows could not grow: the list is cut ("%d" rows)
  IDS_ROWS_GONE = 2102,               // rows whose articles are no longer in the table
  IDS_ARTICLE_TABLE_BUSY = 2103,      // the pane's page when the wait for the table was given up
  IDS_SAVE_TABLE_BUSY = 2104,         // the editor's text could not be stored: table busy
  IDS_SAVE_ARTICLE_GONE = 2105,       // ... the article is no longer in the table
  IDS_SAVE_WRITE_FAILED = 2106,       // ... the table refused the write
  IDS_SAVE_WRITE_FAILED_WHY = 2108,   // ... the table refused the write ("%s": the reason)
  IDS_LINK_TOO_LONG = 2120,           // a clicked link too long to hand on ("%d" characters)
  IDS_BROWSER_NOT_STARTED = 2121,     // the desktop's browser could not be started
  IDS_PAGE_CUT = 2122,                // an article shown cut ("%d": the whole KB shown)
  IDS_VIEW_ENDED = 2123,              // the page display ended by itself ("%s": why)
  IDS_VIEW_OUT_OF_MEMORY = 2124,      // why: it ran out of memory
  IDS_VIEW_FAILED = 2125,             // why: anything else
  IDS_EDIT_CUT_PAGE = 2126,           // the editor refused for an article shown cut
  IDS_PAGE_LOADING = 2127,            // the pane's place of a page not drawn yet
  IDS_VIEW_TOO_SLOW = 2128,           // why the display ended: the page was not shown in time
  IDS_PAGE_CUT_BYTES = 2129,          // an article shown cut to less than a kilobyte ("%d": the bytes shown)
  IDS_PRINT_CUT = 2130,               // an article printed cut ("%d": the whole KB printed)
  IDS_PRINT_CUT_BYTES = 2131,         // an article printed cut to less than a kilobyte ("%d": the bytes printed)
};

}  // namespace cv
