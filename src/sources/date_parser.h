// Free-form date parser for feed dates ("Tue, 15 Jun 2010 10:20:30 +0200" and the
// many other forms the classic getdate grammar reads: month and weekday names, zone
// names and numeric offsets, "5/6/2010", "2010-05-06", "6-may-2010", relative items
// such as "3 days ago", "next tuesday", "tomorrow").
//
// Every call has its own parser state, so the feed reader on the download worker and
// the feed dialog on the user-interface thread may parse at the same time. Times are
// 64-bit seconds since 1970 (UTC); years from 1970 up to 9999 convert.
#pragma once
#include <cstdint>
#include <string_view>

namespace cv {

// Seconds since 1970 (UTC), or -1 when the text is not a date the grammar accepts or
// the date is out of range. A text with no date, time or weekday starts from the
// current time (the last local midnight when it has no relative item either). A
// computed result of exactly -1 is returned as 0 so that it stays apart from failure.
int64_t DateParser(std::string_view text);

// The same with "now" given (seconds since 1970); the local time zone is the
// process's (TZ). Tests and callers that need one clock for several dates use it.
// The forms feeds use nearly always ("Tue, 15 Jun 2010 10:20:30 +0200", also with
// a zone name, and "2010-06-15 10:20:30 +0200") are read on a shortcut that gives the
// grammar's answer without the lexer and without local time.
int64_t DateParserAt(std::string_view text, int64_t now);
// DateParserAt without the shortcut: the grammar alone, for comparing the two.
int64_t DateParserGrammarAt(std::string_view text, int64_t now);

// Seconds since 1970 of a date and time of day in UTC, by calendar arithmetic (no
// time-zone lookup); -1 when a field is out of range (31 April, 24:00) or the year is
// outside 1970..9999.
int64_t UtcSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

}  // namespace cv
