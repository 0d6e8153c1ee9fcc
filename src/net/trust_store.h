// The authorities TLS connections over libcurl trust: the system's and the extra CA
// file of the settings ("ExtraCaFile"). The store is built once per extra file and
// shared by every connection (reading the system bundle for each one would cost more
// than the connection), by the HTTP stack over libcurl and by the SMTP client.
#pragma once
#include <curl/curl.h>

#include <string>

typedef struct x509_store_st X509_STORE;

namespace cv {

// A reference of the caller's own to the shared store (a context it is given to
// takes the reference over); null when the extra file cannot be read.
X509_STORE* SharedTrustStore(const std::string& extraCaFile);

// libcurl's CURLOPT_SSL_CTX_FUNCTION: installs the shared store in the connection's
// context; `user` points at the extra CA file's path (a std::string).
CURLcode InstallSharedTrust(CURL* curl, void* sslContext, void* user);

}  // namespace cv
