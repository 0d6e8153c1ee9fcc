// Addresses of the central server as the retrieval code builds them. The server's host
// is the setting of "Options" line 2 (COptionsData::serverHost, whose default comes
// from the registry value "DefaultServerHost"); tests point it at 127.0.0.1:port.
//
// Result lines may name an article on the central service's replica host, which the
// program addresses through the news-site host instead. Both hosts are deployment
// values kept in the registry ("ReplicaHost", "NewsSiteHost"); while either is empty
// no address is rewritten.
#pragma once
#include <string>
#include <string_view>

namespace cv {

// "https://" + host + "/CV/" + product code (text 517) + language code (text 516) +
// "/html/" + name: a fixed file of the server.
std::string FixedFileUrl(std::string_view name);

// "https://" + host + "/" + path (with its query): a server page.
std::string ServerPageUrl(std::string_view pathWithQuery);

// The host of the central service's article redirect: the registry value
// "ArticleRedirectHost", or the central server's host when that is empty.
std::string ArticleRedirectHost();

// The article redirect request of an article page: "https://" + redirect host +
// "/cv_article.php?id=<user id>&pid=<source id>&url=<address>". The address is first
// moved from the news-site host to the replica host (as every "://" + news-site host
// of the request is), then percent-encoded as one query value, so that a "&", "#" or
// "?" in it can neither add nor override a field.
std::string ArticleRedirectUrl(int userId, int sourceId, std::string_view address, std::string_view newsSiteHost,
                               std::string_view replicaHost);

// The two hosts of the address rewrite (empty when not configured).
std::string ReplicaHost();
std::string NewsSiteHost();

// The text that the central server's version check sends for source logins to put in
// place of "%%ip" (the address it sees the client at): empty until a check brings
// one; kept until the next check brings another. Any thread.
std::string ClientAddressText();
void SetClientAddressText(std::string text);

// Replaces every "://" + `from` in the address by "://" + `to`; nothing when `from` or
// `to` is empty.
void ReplaceHostAfterScheme(std::string& url, std::string_view from, std::string_view to);

}  // namespace cv
