// The failing disk of full_disk_shim.cpp as a library a test loads into a program it
// starts (LD_PRELOAD): the program's writes below one folder fail as the variable
// CV_FAILING_DISK says ("eio:<budget>:<folder>", "nospace:<budget>:<folder>" or
// "kill:<budget>:<folder>"), and at its end it adds what it counted to the file
// CV_FAILING_DISK_REPORT names, a line "<program> <bytes> <refused writes>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "full_disk_shim.h"

namespace {

__attribute__((constructor)) void ArmFromEnvironment() {
  const char* setting = std::getenv(cv::test::kFailingDiskVariable);
  if (setting == nullptr) return;
  const std::string text = setting;
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return;
  const std::string kind = text.substr(0, first);
  const uint64_t budget = std::strtoull(text.substr(first + 1, second - first - 1).c_str(), nullptr, 10);
  const std::string folder = text.substr(second + 1);
  using cv::test::DiskFault;
  if (kind != "eio" && kind != "nospace" && kind != "kill") return;
  cv::test::ArmFailingDisk(folder,
                           kind == "eio"       ? DiskFault::kIoError
                           : kind == "nospace" ? DiskFault::kNoSpace
                                               : DiskFault::kKill,
                           budget);
}

__attribute__((destructor)) void Report() {
  const char* file = std::getenv(cv::test::kFailingDiskReport);
  if (file == nullptr || *file == '\0') return;
  // The programs a program starts inherit the disk (and count on their own): each
  // adds its own line.
  char name[64] = "?";
  if (FILE* comm = std::fopen("/proc/self/comm", "r")) {
    if (std::fgets(name, sizeof name, comm) != nullptr) name[std::strcspn(name, "\n")] = '\0';
    std::fclose(comm);
  }
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s %llu %ld\n", name, static_cast<unsigned long long>(cv::test::BudgetBytesUsed()),
                 cv::test::RefusedWrites());
    std::fclose(f);
  }
}

}  // namespace
