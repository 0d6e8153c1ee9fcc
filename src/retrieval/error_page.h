// The page that stands for an article without text: string-table text 299 with the
// article's address and a message filled in, ending with the reload link. A page that
// holds the reload link counts as an article without text wherever it is stored,
// shown or published.
#pragma once
#include <string>
#include <string_view>

namespace cv {

// The reload link that marks an error or placeholder page.
inline constexpr std::string_view kReloadLink = "<a href=\"app:ricarica\">";

// Text 299 with every "%%url" replaced by the address and every "%%msg" by message
// `messageId` followed by ":", in one pass: the address is attribute-escaped, so it
// can neither add markup nor bring a placeholder of its own that would be filled in.
// The message is the program's own text and goes in as it is.
std::string MakeErrorPage(std::string_view address, int messageId);

}  // namespace cv
