/*
 * Makes an in-memory certificate authority and signs server certificates with it through OpenSSL.
 * The constructor builds the authority's key and certificate, writes the certificate out as PEM,
 * then calls Make for the usual server certificate; Issue and SelfSigned go through Make too. Make
 * records each pair in issued_, and the destructor frees from there, so a LocalCertificate handed
 * out is a borrowed pair of pointers that its holder must not free.
 */
#include "sample_server/local_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

#include "platform/files.h"

namespace cv {
namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("cannot make a key");
  return key;
}

// The context carries issuer and subject because a value such as "hash" is computed from the
// subject's public key, which must already be set. X509_add_ext stores a copy, so the extension is
// freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Shared by all authorities of the process, so that no two certificates get the same serial
// number, even from different threads.
std::atomic<long> g_serial{1000};

// The result has no issuer, extensions or signature yet; the caller adds them in that order.
X509* NewCert(EVP_PKEY* key, const std::string& commonName, long validSeconds) {
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), g_serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

}  // namespace

LocalPki::LocalPki(const std::string& caFile, std::vector<std::string> serverNames, int validDays)
    : caFile_(caFile), serverNames_(std::move(serverNames)), validSeconds_(86400L * (validDays > 0 ? validDays : 1)) {
  caKey_ = NewKey();
  caCert_ = NewCert(caKey_, "Clipvane Local CA", validSeconds_);
  X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_));
  AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
  // Signed last, since the signature covers the issuer and every extension.
  X509_sign(caCert_, caKey_, EVP_sha256());
  // A constructor that throws gets no destructor call, so both objects are freed by hand.
  if (!WriteFileAtomic(caFile_, CaPem(), 0600)) {
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
    throw std::runtime_error("cannot write the authority's certificate to " + caFile_);
  }
  server_ = Make(serverNames_, {"127.0.0.1"}, false);
}

LocalPki::~LocalPki() {
  // server_ copies the first entry made here, so it needs no freeing of its own.
  for (auto& c : issued_) {
    X509_free(c.cert);
    EVP_PKEY_free(c.key);
  }
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

std::string LocalPki::CaPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, caCert_);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The memory belongs to the BIO and must be copied before BIO_free.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

LocalCertificate LocalPki::Make(const std::vector<std::string>& dns, const std::vector<std::string>& ips,
                                bool selfSigned) {
  LocalCertificate c;
  c.key = NewKey();
  c.cert = NewCert(c.key, dns.empty() ? std::string("server") : dns.front(), validSeconds_);
  X509* issuer = selfSigned ? c.cert : caCert_;
  X509_set_issuer_name(c.cert, X509_get_subject_name(issuer));
  std::string san;
  for (const auto& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
  AddExtension(c.cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(c.cert, issuer, NID_ext_key_usage, "serverAuth");
  if (!san.empty()) AddExtension(c.cert, issuer, NID_subject_alt_name, san);
  X509_sign(c.cert, selfSigned ? c.key : caKey_, EVP_sha256());
  issued_.push_back(c);
  return c;
}

LocalCertificate LocalPki::Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) {
  return Make(dnsNames, ips, false);
}

LocalCertificate LocalPki::SelfSigned() { return Make(serverNames_, {"127.0.0.1"}, true); }

}  // namespace cv
