// Text at the review sheet's border: core text is code page 1252, the toolkit's is
// Unicode; labels written in the source are UTF-8.
#pragma once
#include <wx/string.h>

#include <string>

#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"

namespace cv::sheet_text {

inline wxString FromCore(const std::string& text) { return Core(text); }
inline std::string ToCoreText(const wxString& text) { return ToCore(text); }
inline wxString Label(const char* utf8) { return Utf8(utf8); }
inline wxString Res(int id) { return FromCore(LoadResString(id)); }

}  // namespace cv::sheet_text
