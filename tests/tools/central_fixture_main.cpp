// The fixture central server as a program of its own, for a person who wants to try
// Clipvane without the real central server: it listens on 127.0.0.1 with TLS, writes
// its certificate authority to a file, prints the settings that point Clipvane at it,
// and answers every review with a few articles until it is stopped (Ctrl-C).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "central_fixture.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) : cv::PrivateTempFolder() + "central-fixture";
  cv::MakeDirs(dir, 0700);
  cv::testing::TestPki pki(dir + "/ca.pem");
  cv::testing::CentralFixture server(&pki.Server());
  std::vector<cv::testing::FixtureArticle> articles =
      server.MakeArticles(cv::testing::kFixtureSourceA, 1, 3, "Articolo di prova");
  for (auto& a : server.MakeArticles(cv::testing::kFixtureSourceB, 4, 2, "Notizia di prova")) articles.push_back(a);
  server.SetArticlesForAnyReview(articles);
  const std::string host = server.Host();
  std::printf(
      "The fixture central server listens on %s.\n"
      "Point Clipvane at it with these lines in the [SOFTWARE\\Clipvane] section of\n"
      "~/.config/Clipvane/registry (a data folder whose Options file already names a\n"
      "server keeps that one):\n"
      "\"DefaultServerHost\"=\"%s\"\n"
      "\"serviceRedirectHost\"=\"%s\"\n"
      "\"ExtraCaFile\"=\"%s\"\n"
      "\"id\"=\"1\"\n"
      "Every review gets the same five articles. Ctrl-C stops the server.\n",
      host.c_str(), host.c_str(), host.c_str(), pki.CaFile().c_str());
  std::fflush(stdout);
  signal(SIGINT, Stop);
  signal(SIGTERM, Stop);
  while (!g_stop) ::pause();
  return 0;
}
