// The program's texts by number. They live in res/strings/*.txt as data, one
// "number<TAB>text" a line in UTF-8 with \n, \r, \t and \\ escapes; they are loaded
// once, on first use, and handed out as cp1252 like all core text.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace cv {

// The product's name as the user meets it in window titles and messages; the programs,
// their files, folders and settings keep the name Clipvane.
inline constexpr const char* kProductName = "Clipdesk";

// The text of `id`, or an empty text when the table has none.
std::string LoadResString(int id);
// The same with its "%s" marks filled in by `values`, in order (a mark without a
// value stays; a value without a mark is left out).
std::string LoadResStringWith(int id, std::initializer_list<std::string_view> values);

// Loads the table from another folder (tests); returns the number of texts read.
int LoadStringTableFrom(const std::string& folder);

// Takes the table from a text in the same format instead of the resource folder
// (a program that carries its texts compiled in); returns the number of texts read.
int LoadStringTableFromText(std::string_view text);

}  // namespace cv
