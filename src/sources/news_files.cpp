/*
 * Reads two count-prefixed lists into plain records. Both readers load the whole file, take the
 * count from its first line, then read one record a line until the count or the text runs out.
 * They share no state.
 */
#include "sources/news_files.h"

#include <string_view>

#include "platform/files.h"
#include "sources/text_util.h"

namespace cv {

std::vector<SourceGroup> ReadSourceGroups(const std::string& path) {
  std::vector<SourceGroup> groups;
  const auto text = ReadWholeFile(path);
  if (!text) return groups;
  std::string_view rest = *text, line;
  if (!sources::NextLine(rest, line)) return groups;
  const int count = sources::LeadingInt(line);
  while (static_cast<int>(groups.size()) < count && sources::NextLine(rest, line)) {
    SourceGroup g;
    g.owned = sources::LeadingInt(sources::TakeField(line)) != 0;
    // TakeField has cut the flag off the front of the line, so the rest is the name.
    g.name = std::string(line);
    groups.push_back(std::move(g));
  }
  return groups;
}

NewSourcesList ReadNewSources(const std::string& path) {
  NewSourcesList list;
  const auto text = ReadWholeFile(path);
  if (!text) return list;
  std::string_view rest = *text, line;
  if (!sources::NextLine(rest, line)) return list;
  // Set before the records are read: with a count of 3 and two lines, the list is readable and
  // EndsAtOnce is true.
  list.readable = true;
  list.count = sources::LeadingInt(line);
  while (static_cast<int>(list.sources.size()) < list.count && sources::NextLine(rest, line)) {
    NewSource s;
    s.name = std::string(sources::TakeField(line));
    s.site = std::string(sources::TakeField(line));
    s.id = sources::LeadingInt(line);
    list.sources.push_back(std::move(s));
  }
  return list;
}

}  // namespace cv
