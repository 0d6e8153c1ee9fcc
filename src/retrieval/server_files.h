// Files of the central server: fixed files under its product-and-language folder (the
// page package, the icon list of the catalogue, the home page), server pages whose
// answers are saved as local files (the catalogue and its groups), the page package
// that every download run fetches and unpacks into the program's own folder,
// and the line reader with which the line-based answers of the server are taken apart.
//
// Each download uses a CHTTP_Chooser of its own for one request, with the proxy
// settings of every download; the helpers keep no state and report failure by their
// result only (the callers decide what the user sees).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cv {

// GETs the fixed file `name` into `localPath` (written whole or not at all). 1 when it
// was saved, 0 otherwise. `maxBytes` (0: the process-wide cap) bounds the answer.
int DownloadServerHtmlFile(const std::string& name, const std::string& localPath, size_t maxBytes = 0);

// GETs the server page `pathWithQuery` into `localPath`: 0 when saved, -1 otherwise,
// with the reason in `why` when one is given.
int DownloadServerFile(const std::string& pathWithQuery, const std::string& localPath, std::string* why = nullptr);

// Fetches "html.bz2" into the package folder (below), decompresses it to "html",
// unpacks that into the same folder and deletes it. The decompression and unpacking
// run whatever the download gave, so a package left by an earlier run is used again.
// Returns the download's result (1 or 0).
int DownloadHtmlPackage();

// The program's own folder for the page package and the home page: the folder above
// the default data folder ("/home/u/.local/share/Clipvane/" for
// "/home/u/.local/share/Clipvane/Data/"), whatever data folder the start chose.
std::string PackageFolder();

// Takes the first line off the answer: up to the first CR or LF (a CR LF pair counts
// as one line end; without one the whole answer), trailing white space removed. The
// answer keeps what follows the line end.
std::string ReadResponseLine(std::string& answer);

}  // namespace cv
