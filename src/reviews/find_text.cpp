#include "reviews/find_text.h"

#include <string.h>

#include <condition_variable>
#include <mutex>

#include "platform/cp1252.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"

namespace cv {

std::atomic<int> g_FindRunning{0};

namespace {

std::mutex g_runMutex;
std::condition_variable g_runEnded;
bool g_running = false;
uint64_t g_generation = 0;

}  // namespace

bool BeginFindRun(uint64_t* generation) {
  std::lock_guard<std::mutex> hold(g_runMutex);
  if (g_running) return false;
  g_running = true;
  ++g_generation;
  if (generation) *generation = g_generation;
  g_FindRunning.store(1, std::memory_order_release);
  return true;
}

void EndFindRun() {
  {
    std::lock_guard<std::mutex> hold(g_runMutex);
    g_running = false;
    g_FindRunning.store(0, std::memory_order_release);
  }
  g_runEnded.notify_all();
}

bool FindInArchiveRunning() {
  std::lock_guard<std::mutex> hold(g_runMutex);
  return g_running;
}

int StopFindInArchive() {
  std::unique_lock<std::mutex> hold(g_runMutex);
  if (!g_running) return 1;
  const uint64_t waitingFor = g_generation;
  g_FindRunning.store(0, std::memory_order_release);
  g_runEnded.wait(hold, [waitingFor] { return !g_running || g_generation != waitingFor; });
  return 1;
}

// ---- HtmlToText ----

namespace {

// The cp1252 character of the UTF-8 sequence at `p` (before `end`), with `length` its
// bytes; 0 when no well-formed sequence of two to four bytes starts there.
int DecodeUtf8(const unsigned char* p, const unsigned char* end, size_t* length) {
  const unsigned char c = p[0];
  size_t n = 0;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  *length = n;
  const int b = CodePointToCp1252(cp);
  return b > 0 ? b : ' ';
}

bool IsBlankChar(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void HtmlToText(int& tagState, std::string& text, bool fold) {
  unsigned char* const buf = reinterpret_cast<unsigned char*>(text.data());
  const unsigned char* const end = buf + text.size();
  const unsigned char* r = buf;
  unsigned char* w = buf;
  const auto endsWithBlank = [&] { return w > buf && w[-1] == ' '; };
  while (r < end) {
    if (tagState != 0) {
      const void* close = memchr(r, '>', static_cast<size_t>(end - r));
      if (close == nullptr) {
        r = end;
        break;
      }
      r = static_cast<const unsigned char*>(close) + 1;
      tagState = 0;
      continue;
    }
    unsigned char c = *r;
    if (c == '<') {
      if (end - r >= 3 && (r[1] == 'b' || r[1] == 'B') && (r[2] == 'r' || r[2] == 'R') && !endsWithBlank())
        *w++ = ' ';
      tagState = 1;
      ++r;
      continue;
    }
    if (IsBlankChar(c)) {
      if (!endsWithBlank()) *w++ = ' ';
      ++r;
      continue;
    }
    if (c == '&') {
      const char* p = reinterpret_cast<const char*>(r + 1);
      const char decoded = DecodeEntity(p, reinterpret_cast<const char*>(end));
      if (p != reinterpret_cast<const char*>(r + 1)) {
        r = reinterpret_cast<const unsigned char*>(p);
        c = static_cast<unsigned char>(decoded);
        if (IsBlankChar(c)) {
          if (!endsWithBlank()) *w++ = ' ';
          continue;
        }
        *w++ = fold ? g_FoldTable[c] : c;
        continue;
      }
    } else if (c >= 0xC2) {
      size_t n = 0;
      const int b = DecodeUtf8(r, end, &n);
      if (b != 0) {
        r += n;
        c = static_cast<unsigned char>(b);
        if (c == ' ') {
          if (!endsWithBlank()) *w++ = ' ';
          continue;
        }
        *w++ = fold ? g_FoldTable[c] : c;
        continue;
      }
      if (c == 0xC2) {
        ++r;
        continue;
      }
    }
    *w++ = fold ? g_FoldTable[c] : c;
    ++r;
  }
  text.resize(static_cast<size_t>(w - buf));
}

// ---- the match test ----

bool IsFindWordChar(char c) {
  const unsigned char b = Byte(c);
  return (b >= '0' && b <= '9') || InTable(g_LetterTable, c);
}

namespace {

// The word characters as a set of the program's pattern dialect (no NUL, no "]"). A
// search that ignores letter case folds pattern and subject, so its set lists the
// small letters only (folded, the capitals' ranges would no longer be ranges).
const char kWordSet[] = "0-9_a-zA-Z\xC0-\xD6\xD8-\xF6\xF8-\xFF";
const char kFoldedWordSet[] = "0-9_a-z\xE0-\xF6\xF8-\xFF";

bool WholeWordAt(std::string_view s, size_t at, size_t length) {
  if (at > 0 && IsFindWordChar(s[at - 1])) return false;
  return at + length >= s.size() || !IsFindWordChar(s[at + length]);
}

// The first occurrence of `what` in `s` from `from`, compared byte for byte, or npos.
size_t FindExact(std::string_view s, std::string_view what, size_t from) {
  if (from > s.size()) return std::string_view::npos;
  const void* hit = memmem(s.data() + from, s.size() - from, what.data(), what.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

// The same with the subject folded while comparing (the pattern is folded already).
size_t FindFoldedFrom(std::string_view s, std::string_view what, size_t from) {
  if (from > s.size()) return std::string_view::npos;
  const int at = FindFolded(s.substr(from), what);
  return at < 0 ? std::string_view::npos : from + static_cast<size_t>(at);
}

}  // namespace

FindMatcher::FindMatcher(const std::string& text, const FindOptions& options) : options_(options), text_(text) {
  if (options_.wildcards) {
    // The separators of a whole word: a character that is not a word character, or
    // the start or the end of the text. The text is a group of its own, so that an
    // alternative ("a|b") stays inside it.
    const char* set = options_.caseSensitive ? kWordSet : kFoldedWordSet;
    const std::string pattern =
        options_.wholeWords ? std::string("(^|[^") + set + "])(" + text_ + ")([^" + set + "]|$)" : text_;
    pattern_ = std::make_unique<CRegMatcher>(pattern, !options_.caseSensitive);
  } else if (!options_.caseSensitive) {
    FoldCaseInPlace(text_);
  }
}

FindMatcher::~FindMatcher() = default;

int FindMatcher::CompileError() const { return pattern_ ? pattern_->CompileError() : 0; }

std::string FindMatcher::ErrorText() const {
  if (CompileError() == 0) return std::string();
  const std::string& text = pattern_->ErrorText();
  return text.empty() ? RegErrorMessage(CompileError()) : text;
}

bool FindMatcher::Matches(const std::string& subject, bool folded) {
  if (text_.empty()) return false;
  return pattern_ ? PatternMatches(subject) : LiteralMatches(subject, folded);
}

bool FindMatcher::LiteralMatches(std::string_view subject, bool folded) const {
  const bool exact = options_.caseSensitive || folded;
  size_t at = exact ? FindExact(subject, text_, 0) : FindFoldedFrom(subject, text_, 0);
  if (!options_.wholeWords) return at != std::string_view::npos;
  while (at != std::string_view::npos) {
    if (WholeWordAt(subject, at, text_.size())) return true;
    at = exact ? FindExact(subject, text_, at + 1) : FindFoldedFrom(subject, text_, at + 1);
  }
  return false;
}

bool FindMatcher::PatternMatches(const std::string& subject) {
  return pattern_->CompileError() == 0 && pattern_->Search(subject);
}

}  // namespace cv
