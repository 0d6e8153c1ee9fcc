// A certificate authority made when the process starts, with OpenSSL, and the server
// certificates it signs: how a server on the loopback interface speaks TLS to a client
// that is told to trust this authority alone (Clipvane's "ExtraCaFile"). Nothing is read
// from or written to the system's trust store; the authority's key never leaves the
// process, so no one else can sign a certificate that the client would accept.
#pragma once
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace cv {

struct LocalCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

class LocalPki {
 public:
  // Makes an authority and writes its certificate to `caFile` (mode 0600, replaced
  // whole). The usual server certificate names 127.0.0.1 and `serverNames`;
  // certificates are valid from an hour ago for `validDays`. Throws std::runtime_error
  // when a key cannot be made or the file cannot be written.
  LocalPki(const std::string& caFile, std::vector<std::string> serverNames = {}, int validDays = 1);
  ~LocalPki();
  LocalPki(const LocalPki&) = delete;
  LocalPki& operator=(const LocalPki&) = delete;

  const std::string& CaFile() const { return caFile_; }
  // The authority's certificate in PEM form.
  std::string CaPem() const;
  // A server certificate signed by this authority for the given DNS names and IP addresses.
  LocalCertificate Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips);
  // A self-signed server certificate for 127.0.0.1 and the server names, trusted by no one.
  LocalCertificate SelfSigned();
  // The usual server certificate: 127.0.0.1 and the server names.
  const LocalCertificate& Server() const { return server_; }

 private:
  LocalCertificate Make(const std::vector<std::string>& dns, const std::vector<std::string>& ips, bool selfSigned);

  std::string caFile_;
  std::vector<std::string> serverNames_;
  long validSeconds_;
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  LocalCertificate server_;
  std::vector<LocalCertificate> issued_;
};

}  // namespace cv
