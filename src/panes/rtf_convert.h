// The article pane's conversion of a shown page for the rich-text article editor:
// the HTML taken from the page (the selection, or the body), cleaned, and turned into
// RTF by a small converter that knows the HTML of article pages (paragraphs, line
// breaks, headings, bold, italic, underline, font sizes and faces, a few block and
// list tags) and drops the rest; and the way back, the editor's HTML stored as the
// article's page.
//
// All of it is GUI-free; the pane supplies the page's HTML and the installed font
// faces, and the editor through ArticleEditor. Text is code page 1252.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Converts article HTML into an RTF document. Backslashes and braces of the text are
// escaped; only a "<" of the page itself opens a tag (a decoded "&lt;" is text).
// `installedFaces` are the font faces the desktop has.
std::string HtmlToRtf(std::string_view html, const std::vector<std::string>& installedFaces);

// The face of a font tag's face list: the first item (in list order) that an
// installed face equals without regard to case, as the list writes it; "Times New
// Roman" when none does.
std::string ChooseFontFace(std::string_view faceList, const std::vector<std::string>& installedFaces);

// Reads a tag's attributes from the text after its "<" up to its ">" (or the end):
// the tag's own name first, each with its value (empty when it has none). Returns the
// position of the ">" (or the text's length).
size_t ParseTagAttributes(std::string_view tag, std::vector<std::string>& names, std::vector<std::string>& values);

// The HTML the editor starts from: the selection's HTML when there is one, else the
// body's (preceded by the title, source and date when `duplicateTitle` is set), cut to
// the head's content when it holds a head, and without style and script blocks and
// comments.
std::string EditorSourceHtml(const std::string& selectionHtml, const std::string& bodyOuterHtml, bool duplicateTitle,
                             const std::string& title, const std::string& source, const std::string& date);

// The page that replaces the article after the editor: its HTML in a page titled
// with the article's (escaped) title.
std::string EditorResultPage(const std::string& title, const std::string& editorHtml);

// Writes `page` as the stored page of the article of review `reviewId` at address
// `url`, listed at record `recNo` of the article table of the panes' host (a running
// find in archive is stopped first; a record renumbered since is found again); false
// when the table or the article cannot be reached, and the table stays as it was.
// `why`, when given, receives the reason for the user then (the table kept by another
// holder, the article gone, the write refused).
bool StoreArticlePage(int32_t recNo, int32_t reviewId, const std::string& url, const std::string& page,
                      std::string* why = nullptr);

// Stores the editor's text (its HTML): "" once it is stored, otherwise why it could
// not be, which the editor shows before it lets the user go on editing.
using StoreEditedText = std::function<std::string(const std::string& html)>;

// The rich-text article editor: shows the RTF with the article's title, source and
// review; once the user confirmed the replacement its HTML goes to `store`, and the
// editor closes only when that succeeded. The HTML stored; nothing when the user left
// without storing (having been asked first when there were edits).
class ArticleEditor {
 public:
  virtual ~ArticleEditor() = default;
  virtual std::optional<std::string> Edit(const std::string& rtf, const std::string& title,
                                          const std::string& source, const std::string& review,
                                          const StoreEditedText& store) = 0;
};

// Installs the editor (null: none, and the conversion ends at the converter).
void SetArticleEditor(ArticleEditor* editor);
ArticleEditor* GetArticleEditor();

}  // namespace cv
