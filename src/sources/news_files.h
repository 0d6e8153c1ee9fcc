// The two small lists the central server leaves in the program's folders: the source
// groups the user has ("groups.txt": a count line, then flag TAB name lines) and the
// sources the last version check reported as new ("papers.txt": a count line, then
// name TAB site TAB id lines).
#pragma once
#include <string>
#include <vector>

namespace cv {

struct SourceGroup {
  bool owned = false;
  std::string name;
};
// The groups of the file, up to its count or its end; none for a missing file.
std::vector<SourceGroup> ReadSourceGroups(const std::string& path);

struct NewSource {
  std::string name;
  std::string site;
  int id = 0;
};
struct NewSourcesList {
  bool readable = false;  // the file opened and had its count line
  int count = 0;
  std::vector<NewSource> sources;
  // What the dialog does with it: a count of 0 or a file that ends before its count
  // ends the dialog at once.
  bool EndsAtOnce() const { return readable && (count <= 0 || static_cast<int>(sources.size()) < count); }
};
NewSourcesList ReadNewSources(const std::string& path);

}  // namespace cv
