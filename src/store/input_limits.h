// The limits of every reader of a file or a download that comes from elsewhere, in
// one place. Each reader also runs in time linear in what it reads (look-ups by hash
// set or map), so a file within these limits cannot hold the program up for long.
//
//   what is read                       limit                                 setting
//   review (".CVQ"), filter (".CVF")   kMaxShellFileBytes per file           -
//   article archive (".cva")           kMaxArchiveText per text of a record  -
//                                      kDefaultArchiveMaxInflated for all    "archiveMaxInflated"
//                                      the memos of one archive, inflated
//   feed download                      kDefaultFeedMaxBytes                  "feedMaxBytes"
//   server package                     kDefaultPackageMaxBytes (download)    "packageMaxBytes"
//                                      kDefaultPackageMaxUnpacked            "packageMaxUnpacked"
//                                      kMaxPackageFiles files                -
//   document added by hand             kMaxDocumentBytes                     -
//   bzip2 memo of the article table    kBunzipDefaultCap inflated            -
//   files of the data folder read      kMaxCategoryFileBytes ("category.cfg",  -
//   whole (data_files.h)               "categ.cfg"), kMaxCustomSourcesBytes
//                                      ("cpapers.txt"), kMaxCatalogueBytes
//                                      ("Papers.cfg"), kMaxClassifierBytes
//                                      ("bayes.cfg"), kMaxSubscriptionsBytes
//                                      ("Subscr.cfg")
//   section codes of a review file     kMinSectionCode to kMaxSectionCode    -
//
// Settings are DWORD values (bytes) under the program's key; 0 or missing: the default.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cv {

// Review and filter files are a few kilobytes; a larger file is refused unread.
inline constexpr int64_t kMaxShellFileBytes = 4 << 20;

// No text of an archive record is longer than this (below the table's own cap).
inline constexpr uint32_t kMaxArchiveText = 64u << 20;
// The memos of one archive inflate to no more than this together.
inline constexpr uint64_t kDefaultArchiveMaxInflated = uint64_t{256} << 20;
// The bound in force: the setting "archiveMaxInflated", or the default.
uint64_t ArchiveMaxInflated();

// A feed download.
inline constexpr size_t kDefaultFeedMaxBytes = 10u << 20;

// A package of the central server: its download, what it unpacks to, its files.
inline constexpr uint64_t kDefaultPackageMaxBytes = 32u << 20;
inline constexpr uint64_t kDefaultPackageMaxUnpacked = 128u << 20;
inline constexpr size_t kMaxPackageFiles = 10000;

// The largest document the add-document dialog takes (10 MB).
inline constexpr size_t kMaxDocumentBytes = 10485760;

// The files of the data folder that are read whole. Each limit lies far above what the
// program itself writes (a few kilobytes of categories and custom names, a catalogue
// of a few megabytes, a classifier of tens of megabytes), and keeps a file from
// elsewhere from taking minutes and gigabytes of memory.
inline constexpr uint64_t kMaxCategoryFileBytes = uint64_t{4} << 20;
inline constexpr uint64_t kMaxCustomSourcesBytes = uint64_t{4} << 20;
inline constexpr uint64_t kMaxCatalogueBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxClassifierBytes = uint64_t{512} << 20;
// A subscription is three short lines; even one for every source of a large catalogue
// stays within a few megabytes.
inline constexpr uint64_t kMaxSubscriptionsBytes = uint64_t{16} << 20;

// The section codes a review can keep: what the four digits of the SECTIONS table's
// SECT field hold. A code outside would be stored as 0.
inline constexpr int32_t kMinSectionCode = -999;
inline constexpr int32_t kMaxSectionCode = 9999;

// Largest output a bzip2 memo inflates to unless the caller says otherwise (256 MB).
inline constexpr size_t kBunzipDefaultCap = 256u << 20;

}  // namespace cv
