// What categories and the classifier need of their neighbours, as small interfaces:
// the text helpers (plain text, word counting, case folding), the article table and
// the article list (for deleting a category) and the review table (for the names in
// the readable classifier file). The program installs the real ones at start-up;
// tests install their own.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/word_counts.h"

namespace cv {

// Turns an article text into counted words and folds text to lower case. The
// classifier uses the shared text helpers (StandardTextTools) unless told otherwise;
// the seam lets a benchmark or a test count words its own way.
class ClassifierTextTools {
 public:
  virtual ~ClassifierTextTools() = default;
  // HTML to plain text, then the words of the language mode (1: Italian elisions)
  // counted into `words`.
  virtual void CountWords(int languageMode, std::string text, WordMap& words) const = 0;
  // Every byte through the shared case-folding table (cp1252 upper case to lower).
  virtual void FoldCase(std::string& text) const = 0;
  // The words of CountWords, each folded again with FoldCase and hashed, into
  // `hashes` the way HashWords (bayes.h) does it. Tools with a faster way to the same
  // counts override it (the text stays as it is, for tools that read it where it is).
  virtual void CountHashedText(int languageMode, std::string_view text, WordCountMap& hashes) const;
  // The same counts as a list with one entry per hash, in no particular order
  // (replacing what `entries` held).
  virtual void CountHashedEntries(int languageMode, std::string_view text,
                                  std::vector<WordCountMap::value_type>& entries) const;
};

// The shared helpers: StripHtml, ExtractWords and the fold table of the reviews'
// text tables.
class StandardTextTools : public ClassifierTextTools {
 public:
  void CountWords(int languageMode, std::string text, WordMap& words) const override;
  void FoldCase(std::string& text) const override;
  // Counts the words by hash as they are found, without a word map in between; the
  // plain text is made in a buffer of the thread's, the page staying as it is.
  void CountHashedText(int languageMode, std::string_view text, WordCountMap& hashes) const override;
  void CountHashedEntries(int languageMode, std::string_view text,
                          std::vector<WordCountMap::value_type>& entries) const override;
};

// The article table, as far as deleting a category touches it.
class CategoryArticleTable {
 public:
  virtual ~CategoryArticleTable() = default;
  // Every article whose category is `id` gets category 0. False when the table
  // could not be opened for writing.
  virtual bool ClearCategory(int id) = 0;
};

// The article list of the main window, as far as deleting a category touches it.
class CategoryListRows {
 public:
  virtual ~CategoryListRows() = default;
  // Stops a running find-in-archive search (it writes list rows); nothing when idle.
  virtual void StopFindInArchive() = 0;
  // Every row in memory whose category is `id` gets 0; the list is repainted.
  virtual void ClearCategory(int id) = 0;
};

// The review table, as far as the readable classifier file needs it.
class ReviewDirectory {
 public:
  virtual ~ReviewDirectory() = default;
  // The title of the review with that id, or nullopt when no review has it.
  virtual std::optional<std::string> ReviewTitle(int reviewId) const = 0;
};

}  // namespace cv
