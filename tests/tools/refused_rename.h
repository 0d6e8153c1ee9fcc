// Renames refused onto chosen files, as a failing disk or a file system that will not
// replace a file refuses them, for tests of what a program does when a file it made
// cannot be put in its place. The C library's rename is wrapped in the program that
// links refused_rename.cpp, or that loads the preload library built from it (armed
// from the environment at its start); every other rename, and every rename while it
// is disarmed, passes straight through.
#pragma once
#include <string>
#include <vector>

namespace cv::test {

// Refuses with `error` every rename whose target path ends with one of `endings`
// ("/ARTICLES.DBF"...); no endings disarms it.
void RefuseRenamesOnto(const std::vector<std::string>& endings, int error);
// The renames refused since the process began.
long RefusedRenames();

// The parts of the article table, in the order a repair's swap renames its copy's
// files onto them (index, memo, data file last), each with the ending a refusal of
// the rename onto it names.
struct ArticleTablePart {
  const char* name;
  const char* ending;
};
inline constexpr ArticleTablePart kArticleTableParts[] = {
    {"the index", "/ARTICLES.CDX"},
    {"the memo", "/ARTICLES.FPT"},
    {"the data file", "/ARTICLES.DBF"},
};

// The variable a program started by a test reads the refusal from, when it loads the
// preload library: "<errno>:<ending>[:<ending>...]".
inline constexpr const char* kRefusedRenameVariable = "CV_REFUSED_RENAME";
inline std::string RefusedRenameSetting(const std::vector<std::string>& endings, int error) {
  std::string text = std::to_string(error);
  for (const std::string& e : endings) text += ":" + e;
  return text;
}

}  // namespace cv::test
