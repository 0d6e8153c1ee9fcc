// A data folder of the benchmark's own, new for each process, holding an empty
// article table: the table locks go to a folder of their own under the private
// temporary folder, so a benchmark never meets the user's locks or another run's.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "store/article_view.h"
#include "store/cb_data.h"

namespace cv::bench {

// `folder` gets the folder's path (with its trailing '/'), `db` the open tables.
// False, with `note` saying why, when the table could not be made.
inline bool FreshArticleTable(const std::string& name, std::string& folder, std::unique_ptr<CCBData>& db,
                              std::string& note) {
  static const std::string locks = PrivateTempFolder() + "bench_locks";
  ::setenv("CLIPVANE_LOCK_DIR", locks.c_str(), 1);
  folder = PrivateTempFolder() + name + "_" + std::to_string(::getpid()) + "/";
  std::filesystem::remove_all(folder);
  MakeDirs(folder);
  SetDataFolder(folder);
  ShowCurrentArticleTable();
  db = std::make_unique<CCBData>(folder);
  db->compactOnClose = false;
  if (!db->articles.Create()) {
    note = "the article table could not be created";
    return false;
  }
  return true;
}

}  // namespace cv::bench
