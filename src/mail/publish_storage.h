// Where a publication's files go: the local web folder or the web publishing service.
// A storage prepares the day (empties the local folder, or asks the service for a new
// review or for the day's last article number), stores the article pages, the index
// page and the attachments, and answers where a wrapper page finds its attachment.
//
// Paths are built only from the web folder, a checked publication folder name, the
// eight-digit day and the file names publishing makes itself, so nothing sent to the
// service or written locally can leave the publication folder. Folder names coming
// from the user or from the service's "/Reviews" list are checked the same way.
//
// The service exchange sends the publishing credentials (kept in the secret store)
// as Basic authorisation; a failed request is offered for a retry through the
// connection notice (message 762) unless the download run's cancel flag is set. An
// unattended run never shows the notice: it retries a few times, then logs the
// failure.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class NoticeClock;

// Everything a storage reads of the settings, copied when a run starts.
struct PublishConfig {
  bool localMode = false;        // "bUseFolder"
  std::string webFolder;         // "WebFolder", with a trailing '/' when not empty
  bool useSubFolder = false;     // "bUseSubFolder"
  std::string server = "127.0.0.1";  // "ClipvaneServer"
  bool noPublishErr = false;     // "bNoPublishErr": store pages holding the reload link too
  std::string proxy;             // "host:port" when publishing goes through the proxy
  std::optional<std::string> proxyUser, proxyPassword;
  std::string user, password;    // the publishing credentials
  // A scheduled run: no notice, a bounded number of retries, failures logged.
  bool unattended = false;
  int unattendedRetries = 3;
  NoticeClock* clock = nullptr;  // the pause between unattended retries; null: the system's

  // The running settings (g_Options, g_Settings, the network settings).
  static PublishConfig FromSettings(bool unattended);
};

// A publication folder name the program accepts: 1 to 64 of A-Z, a-z, 0-9, '_', '-'.
bool IsValidPublicationFolder(std::string_view name);
// Every byte but A-Z, a-z, 0-9, '-', '_', '.', '~' as "%XX".
std::string PercentEncode(std::string_view text);
// "index.html", or "Art" digits "_" eight digits "." and 1 to 10 letters or digits:
// the files a publication writes into its folder.
bool IsPublishedFileName(std::string_view name);

class PublishStorage {
 public:
  explicit PublishStorage(PublishConfig config) : config_(std::move(config)) {}
  virtual ~PublishStorage() = default;

  // Prepares the day before the first page; false when the publication must not go on.
  // `dayPart` is "/YYYYMMDD/" for the service, the target folder for a local run.
  virtual bool PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) = 0;
  // Stores an article page or the index page; true also when the page is passed over
  // because it holds the reload link.
  virtual bool StoreText(const std::string& prefix, const std::string& path, std::string_view text) = 0;
  virtual bool StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) = 0;
  // The address a wrapper page gives its attachment `fileName`.
  virtual std::string AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                        const std::string& fileName) const = 0;

  const PublishConfig& Config() const { return config_; }

 protected:
  // True (and nothing stored) for a page with the reload link while that is not wanted.
  bool PassOver(std::string_view text) const;
  // "Error: " and the description, with the error icon (logged in an unattended run).
  void ReportError(const std::string& description) const;

  PublishConfig config_;
};

// Pages in the local web folder. With day folders the day folder is emptied before a
// publication; without them only the files a publication writes ("Art*_*.htm", their
// attachments and "index.html") are deleted, and a web folder that is empty, "/" or
// the home folder is refused. Attachments lie beside their pages and wrapper pages
// link them by their bare file name. No deletion follows a symbolic link.
class LocalFolderStorage : public PublishStorage {
 public:
  using PublishStorage::PublishStorage;
  bool PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) override;
  bool StoreText(const std::string& prefix, const std::string& path, std::string_view text) override;
  bool StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) override;
  std::string AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                const std::string& fileName) const override;

 private:
  // The file a path is stored in (see StoreText); empty with a report when the
  // folder cannot be made.
  std::string TargetFile(const std::string& prefix, const std::string& path) const;
};

// Pages PUT to the service; the day prepared with "/Admin/NewReview" or
// "/Admin/LastArticle".
class ServiceStorage : public PublishStorage {
 public:
  using PublishStorage::PublishStorage;
  bool PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) override;
  bool StoreText(const std::string& prefix, const std::string& path, std::string_view text) override;
  bool StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) override;
  std::string AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                const std::string& fileName) const override;
};

std::unique_ptr<PublishStorage> MakePublishStorage(const PublishConfig& config);

// One request to the service, GET (`putBody` null) or PUT, with the retry rule above.
// `reply` receives the body. `warned` carries the "credentials in clear" warning's
// state through one run (shown once per run).
bool PublishExchange(const PublishConfig& config, const std::string& url, const std::string_view* putBody,
                     std::string& reply, bool* warned = nullptr);

// "http://" + server + path, where path is percent-encoded already.
std::string PublishUrl(const PublishConfig& config, const std::string& prefixAndPath);

// The storage operations over the running settings, one storage per call.
bool PublishServerRequest(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart);
bool PublishTextFile(const std::string& prefix, const std::string& path, std::string_view text);
bool PublishBinaryFile(const char* bytes, size_t length, const std::string& prefix, const std::string& path);

// Deletes only the files IsPublishedFileName accepts (regular files and links) of the
// folder; false when it cannot be listed.
bool DeletePublishedFiles(const std::string& folder);

// The publication folders: the sub-folders of the web folder in local mode, else the
// service's "/Reviews" list. Names that IsValidPublicationFolder refuses are skipped and
// logged. False when the service could not be asked.
bool GetPublishFolders(const PublishConfig& config, std::vector<std::string>& folders);
bool GetPublishFolders(std::vector<std::string>& folders);

}  // namespace cv
