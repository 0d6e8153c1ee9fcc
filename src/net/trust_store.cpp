#include "net/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace cv {

X509_STORE* SharedTrustStore(const std::string& extraCaFile) {
  static std::mutex mutex;
  static X509_STORE* store = nullptr;
  static std::string storeFile;
  std::lock_guard<std::mutex> lock(mutex);
  if (store && storeFile == extraCaFile) {
    X509_STORE_up_ref(store);
    return store;
  }
  X509_STORE* next = X509_STORE_new();
  if (!next) return nullptr;
  if (X509_STORE_set_default_paths(next) != 1) ERR_clear_error();
  if (!extraCaFile.empty() && X509_STORE_load_file(next, extraCaFile.c_str()) != 1) {
    ERR_clear_error();
    X509_STORE_free(next);
    return nullptr;
  }
  // Connections made with the old store hold a reference of their own.
  if (store) X509_STORE_free(store);
  store = next;
  storeFile = extraCaFile;
  X509_STORE_up_ref(store);
  return store;
}

CURLcode InstallSharedTrust(CURL*, void* sslContext, void* user) {
  X509_STORE* store = SharedTrustStore(*static_cast<const std::string*>(user));
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  return CURLE_OK;
}

}  // namespace cv
