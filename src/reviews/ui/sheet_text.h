// Text at the review sheet's border: core text is code page 1252, the toolkit's is
// Unicode; labels written in the source are UTF-8.
#pragma once
#include <wx/string.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/string_table.h"

namespace cv::sheet_text {

inline wxString FromCore(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }
inline std::string ToCoreText(const wxString& text) { return Utf8ToCp1252(text.utf8_string()); }
inline wxString Label(const char* utf8) { return wxString::FromUTF8(utf8); }
inline wxString Res(int id) { return FromCore(LoadResString(id)); }

}  // namespace cv::sheet_text
