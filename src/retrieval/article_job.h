// One article job of the download manager: the article page is asked of the central
// service's article redirect (with the source's login session where the source needs
// one), its character set is repaired so that the stored text is code page 1252 with
// a declaration that says so, it is marked with the source's region pattern, a few
// sources get their fixes, and the result, or an error page, stays in the job for the
// owner to store. Every outcome is also a status line of the manager's queue.
//
// A job that fails in any way (no login, a failed or empty fetch, an exception, a
// cancel) leaves an error page with its reload link, never an empty page.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "retrieval/download_manager.h"

namespace cv {

class CHTTPManager;

// The login registry of the current download run or reload (null outside one): the
// run makes it at its start, installs it here and removes it at its end. A job takes
// its own reference at its start.
void InstallLoginRegistry(std::shared_ptr<CHTTPManager> registry);
std::shared_ptr<CHTTPManager> CurrentLoginRegistry();

// The job thread's work (the manager marks the job done when it returns).
void DownloadProc(CDownloadManager::CDownloadThread& job);

// The job's error page for message `messageId`, marked with the job's region pattern.
std::string MarkedErrorPage(const CDownloadManager::CDownloadThread& job, int messageId);

// UTF-8 to code page 1252 in place; characters without a cp1252 byte become numeric
// character references.
void Utf8ToAnsi(std::string& text);

// The lower-cased content of the page's Content-Type meta (inside the head when the
// page has one, not inside a style, script or comment) when it names a charset, else
// an empty text.
std::string ReadMetaContentType(const std::string& page);

// Makes the page declare `contentType`: the first http-equiv Content-Type meta and the
// first meta charset element get the new value; a page with neither gets an http-equiv
// declaration behind its head tag (or a new head behind its html tag, or in front of
// the page). The value is attribute-escaped.
void FixMetaCharset(std::string& page, std::string_view contentType);

// Steps 5 and 6 of a fetched page: the response's Content-Type against the page's own
// declaration, then the conversion (UTF-8), the relabelling (source 6's UTF-16) or an
// added declaration.
void RepairPageCharset(std::string& page, std::string_view responseContentType, int sourceId);

// A stored page that still declares UTF-8 (stored before pages declaring their set
// only by <meta charset> were converted on arrival), or one stored in UTF-16 (taken in
// UTF-8 as the article pane takes it, StoredUtf16ToUtf8), converted as a run converts a
// new one: code page 1252 (characters it has not as character references), its
// declaration rewritten to match. Exports and publications put their header, written
// in code page 1252, around the page: both then read alike.
void StoredPageToCp1252(std::string& page);

// The fixes of particular sources' pages.
void ApplySourceFixes(std::string& page, int sourceId);

}  // namespace cv
