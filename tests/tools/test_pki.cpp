/*
 * Makes a short-lived certificate authority with OpenSSL, writes its certificate as PEM to a file,
 * and issues P-256 server certificates. The constructor prepares the authority's key and
 * certificate first, because Make signs with them. Server certificates all pass through Make,
 * which records them in issued_. Callers receive the same pointers that the destructor frees, so
 * they must neither free them nor use them after this object is gone.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace cv::testing {
namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("cannot make a test key");
  return key;
}

// The context lets OpenSSL derive values from the certificates: "hash" reads the subject's public
// key, so NewCert must have set it already.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("cannot make a certificate extension");
  // Position -1 appends; the certificate keeps its own copy, so ext is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const std::string& commonName, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until 24 hours ahead, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

// Shared by all instances in the process, so serials don't repeat between authorities.
long g_serial = 1000;

}  // namespace

TestPki::TestPki(const std::string& caFile) : caFile_(caFile) {
  caKey_ = NewKey();
  caCert_ = NewCert(caKey_, "Clipvane Test CA", g_serial++);
  X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_));
  AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
  // Signed last, as the signature covers the issuer and extensions set above.
  X509_sign(caCert_, caKey_, EVP_sha256());
  FILE* f = std::fopen(caFile_.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write the test CA file");
  PEM_write_X509(f, caCert_);
  std::fclose(f);
  server_ = Make({kFixtureHostName}, {"127.0.0.1"}, false);
}

TestPki::~TestPki() {
  for (auto& c : issued_) {
    X509_free(c.cert);
    EVP_PKEY_free(c.key);
  }
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

TestCertificate TestPki::Make(const std::vector<std::string>& dns, const std::vector<std::string>& ips,
                              bool selfSigned) {
  TestCertificate c;
  c.key = NewKey();
  c.cert = NewCert(c.key, dns.empty() ? std::string("server") : dns.front(), g_serial++);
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

TestCertificate TestPki::Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) {
  return Make(dnsNames, ips, false);
}

TestCertificate TestPki::SelfSigned() { return Make({kFixtureHostName}, {"127.0.0.1"}, true); }

const TestCertificate& TestPki::Server() { return server_; }

}  // namespace cv::testing
