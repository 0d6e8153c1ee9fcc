// A certificate authority and server certificates made at test time with OpenSSL,
// for the TLS fixture servers. Nothing is read from or written to the system's
// trust store; the CA certificate is written to a PEM file that the client is
// told to trust (the "ExtraCaFile" setting).
#pragma once
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace cv::testing {

// A second name of 127.0.0.1, for the cases that need one server under two names
// (cookies kept per host, a certificate checked by name, TLS sessions kept per name).
// The tests' own hosts file maps it (tests/fixtures/hosts, read through nss_wrapper
// that ctest preloads for these tests), so no machine's /etc/hosts is needed.
inline constexpr char kFixtureHostName[] = "fixture.test";

struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

class TestPki {
 public:
  // Makes a CA and writes its certificate to `caFile`.
  explicit TestPki(const std::string& caFile);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& CaFile() const { return caFile_; }
  // A server certificate signed by this CA for the given DNS names and IP addresses.
  TestCertificate Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips);
  // A self-signed server certificate for 127.0.0.1 and the fixture's second name that
  // no one trusts.
  TestCertificate SelfSigned();
  // The usual server certificate: 127.0.0.1 and the fixture's second name
  // (kFixtureHostName above).
  const TestCertificate& Server();

 private:
  TestCertificate Make(const std::vector<std::string>& dns, const std::vector<std::string>& ips, bool selfSigned);

  std::string caFile_;
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  TestCertificate server_;
  std::vector<TestCertificate> issued_;
};

}  // namespace cv::testing
