// Turning a stored article page into what the program shows, prints, exports,
// publishes, classifies or searches: the BEREG marker comes out of the page and its
// region pattern is returned; when the user's text-only setting is on, or the caller
// forces it, the style sheets go (setting "deleteHeader"), a short document head is
// built for the caller, and the page is cut to the pattern's group "articolo".
//
// Who forces the cut: storing a finished download, archiving, the PDF export and the
// classification do; the article pane, find in archive, storing a reloaded article,
// the HTML export and publishing do not.
//
// The region pattern comes from the central server: it runs with the expression
// engine's step budget, and a pattern that hits it (or does not compile, or does not
// match, or whose group "articolo" takes no part) leaves the page whole. Each of the
// five expression steps is guarded on its own: one that fails is abandoned and the
// preparation goes on with what the earlier steps left.
//
// The settings are read without a lock; the functions keep no state and may run on
// any thread.
#pragma once
#include <string>

namespace cv {

// Returns the region pattern (empty without a marker, or when the cut failed). The
// head, passed in empty, is left alone unless the preparation runs.
std::string PrepareArticlePage(std::string& page, std::string& head, bool force);

// The same with the pattern given in plain form by the caller (publishing's second,
// text-only copy): the page's own marker is neither read nor removed. An empty pattern
// changes nothing and returns empty.
std::string PrepareArticlePageCopy(std::string& page, const std::string& pattern, std::string& head, bool force);

}  // namespace cv
