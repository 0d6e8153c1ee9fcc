// The authority and certificates of the TLS fixture servers, made at test time (the
// shipped LocalPki): the usual server certificate also names the fixture's second host
// name, and the authority's file is the one the client is told to trust ("ExtraCaFile").
#pragma once
#include <string>
#include <vector>

#include "sample_server/local_pki.h"

namespace cv::testing {

// A second name of 127.0.0.1, for the cases that need one server under two names
// (cookies kept per host, a certificate checked by name, TLS sessions kept per name).
// The tests' own hosts file maps it (tests/fixtures/hosts, read through nss_wrapper
// that ctest preloads for these tests), so no machine's /etc/hosts is needed.
inline constexpr char kFixtureHostName[] = "fixture.test";

using TestCertificate = LocalCertificate;

class TestPki : public LocalPki {
 public:
  explicit TestPki(const std::string& caFile) : LocalPki(caFile, {kFixtureHostName}) {}
};

}  // namespace cv::testing
