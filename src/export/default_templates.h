// The page templates the program ships: the index head, body and footer and the
// article header. A data folder gets them at the program's start when they are
// missing; a template the user has there (or a file of that name) is never replaced.
#pragma once
#include <string>
#include <vector>

namespace cv {

// The shipped template of that file name ("head.html", "body.html", "footer.html",
// "article.html"); empty for another name.
std::string DefaultTemplateText(const std::string& fileName);

// Writes each shipped template that `folder` lacks (mode 0644 through the user's
// umask). Returns the paths that could not be written.
std::vector<std::string> InstallDefaultTemplates(const std::string& folder);

// The message for a template file that is missing or cannot be read: it names the
// file and says that nothing was written.
std::string TemplateUnreadableMessage(const std::string& path);

}  // namespace cv
