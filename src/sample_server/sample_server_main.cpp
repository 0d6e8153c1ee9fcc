// ClipvaneSampleServer: the local sample central server.
//
//   ClipvaneSampleServer --start <Clipvane> [arguments...]
//       what the run command does: starts Clipvane with its arguments, and, when its
//       settings name no central server, with the sample server for as long as it runs.
//   ClipvaneSampleServer [--folder <folder>] [--port <port>]
//       serves until it is stopped (Ctrl-C) and prints how to point a start of Clipvane
//       at it; the authority's certificate goes into the folder (default: a private
//       temporary folder).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "sample_server/sample_central.h"
#include "sample_server/sample_launch.h"
#include "store/central_host.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

int Usage(FILE* out, int code) {
  std::fprintf(out,
               "usage: ClipvaneSampleServer --start <Clipvane> [arguments...]\n"
               "       ClipvaneSampleServer [--folder <folder>] [--port <port>]\n"
               "The local sample central server: invented Italian news for trying Clipvane\n"
               "without a central server, on the loopback interface only.\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--start") {
    if (args.size() < 2) return Usage(stderr, 2);
    return cv::RunWithSampleCentral(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::string folder;
  int port = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return Usage(stdout, 0);
    if ((args[i] == "--folder" || args[i] == "--port") && i + 1 < args.size()) {
      if (args[i] == "--folder") {
        folder = args[++i];
      } else {
        char* end = nullptr;
        const long value = std::strtol(args[++i].c_str(), &end, 10);
        if (*end != '\0' || value < 0 || value > 65535) return Usage(stderr, 2);
        port = static_cast<int>(value);
      }
      continue;
    }
    std::fprintf(stderr, "ClipvaneSampleServer: unknown argument \"%s\"\n", args[i].c_str());
    return Usage(stderr, 2);
  }
  if (folder.empty()) folder = cv::PrivateTempFolder() + "sample-central";
  if (!cv::MakeDirs(folder, 0700)) {
    std::fprintf(stderr, "ClipvaneSampleServer: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  try {
    cv::SampleCentral::Options options;
    options.folder = folder;
    options.port = port;
    cv::SampleCentral server(cv::BuiltInSampleCorpus(), options);
    std::printf(
        "The local sample central server listens on %s (its sources' pages on another loopback port).\n"
        "Start Clipvane with it (a central server named in its settings is used instead):\n"
        "  %s=%s %s=%s Clipvane\n"
        "or name it in the settings, all four values (Opzioni keeps the first):\n"
        "  \"DefaultServerHost\" = \"%s\", \"serviceRedirectHost\" = \"%s\",\n"
        "  \"ExtraCaFile\" = \"%s\", \"id\" = \"%d\"\n"
        "Ctrl-C stops the server.\n",
        server.Host().c_str(), cv::kSampleCentralHostVariable, server.Host().c_str(), cv::kSampleCentralCaVariable,
        server.CaFile().c_str(), server.Host().c_str(), server.Host().c_str(), server.CaFile().c_str(),
        cv::kSampleCentralUserId);
    std::fflush(stdout);
    signal(SIGINT, Stop);
    signal(SIGTERM, Stop);
    while (!g_stop) ::pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ClipvaneSampleServer: %s\n", e.what());
    return 1;
  }
  return 0;
}
