// Where a publication's files go: the local web folder or the web publishing service.
// A storage prepares the day, stores the article pages, the index page and the
// attachments, answers where a wrapper page finds its attachment, and last puts the
// publication in place.
//
// What was published before stays whole and served until the new publication is
// complete: the files go to a staging folder first and replace the earlier ones only
// when the index page is stored (Commit). A publication that fails or is stopped at any
// step leaves the earlier one exactly as it was (Abandon). On the service the staging
// folder is asked for with "/Admin/StageReview"; a service that does not know that
// request (it answers 404) gets the older sequence, "/Admin/NewReview" (which empties the
// day at once) or "/Admin/LastArticle", then the pages put straight into the day.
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

// Whether publishing is set up in the running settings: a local web folder in the
// folder mode; for the service a publishing user and a password (the service takes
// uploads only with a credential; an unset address reads as 127.0.0.1, the service on
// this computer). Otherwise a publication cannot be stored and no connection is tried.
bool PublishingSetUp();
// The question then, offering the publishing settings ("Sì" opens them): it names
// what the publishing page still lacks, as the page shows it: the folder, or of the
// service's address, user and password those that are empty (an address of
// 127.0.0.1 is one the page shows, so only the user and the password are named).
std::string PublishingNotSetUpQuestion();
// Its texts, by what is missing.
inline constexpr int kTextPublishingNoAddressNorCredentials = 10120;
inline constexpr int kTextPublishingNoCredentials = 10121;
inline constexpr int kTextPublishingNoFolder = 10122;
inline constexpr int kTextPublishingNoUser = 10123;
inline constexpr int kTextPublishingNoAddressNorUser = 10124;
inline constexpr int kTextPublishingNoPassword = 10125;
inline constexpr int kTextPublishingNoAddressNorPassword = 10126;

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
  // Puts the prepared publication in place once every file of it is stored; false
  // (with a report) when it could not be, and the earlier publication then stays.
  virtual bool Commit() { return true; }
  // Drops what a publication that did not get to Commit stored aside.
  virtual void Abandon() {}

  const PublishConfig& Config() const { return config_; }

 protected:
  // True (and nothing stored) for a page with the reload link while that is not wanted.
  bool PassOver(std::string_view text) const;
  // "Error: " and the description, with the error icon (logged in an unattended run).
  void ReportError(const std::string& description) const;

  PublishConfig config_;
};

// Pages in the local web folder. With day folders the new day is written into a
// hidden staging folder beside the day folder and replaces it whole at Commit. Without
// them the files go into a hidden staging folder inside the web folder (or its named
// folder); at Commit they are moved in, the index last, and the files of the earlier
// publication ("Art*_*.htm", their attachments) that the new one did not write are
// deleted; nothing else of the folder is touched, and a web folder that is empty, "/"
// or the home folder is refused. Attachments lie beside their pages and wrapper pages
// link them by their bare file name. No deletion follows a symbolic link.
class LocalFolderStorage : public PublishStorage {
 public:
  using PublishStorage::PublishStorage;
  ~LocalFolderStorage() override { Abandon(); }
  bool PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) override;
  bool StoreText(const std::string& prefix, const std::string& path, std::string_view text) override;
  bool StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) override;
  std::string AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                const std::string& fileName) const override;
  bool Commit() override;
  void Abandon() override;

 private:
  // The file a path is stored in (see StoreText); empty with a report when the
  // folder cannot be made.
  std::string TargetFile(const std::string& prefix, const std::string& path) const;
  // Writes a file of the publication; false with a report.
  bool Store(const std::string& prefix, const std::string& path, std::string_view bytes);

  std::string target_;         // the day folder, or the folder the pages go into
  std::string staging_;        // where the files wait for Commit; empty: none begun
  bool wholeFolder_ = false;   // the staging folder replaces `target_` whole
};

// Pages PUT to the service: into a staging folder the service switches in for the day
// at Commit, or, on a service without that step, straight into the day prepared with
// "/Admin/NewReview" or "/Admin/LastArticle".
class ServiceStorage : public PublishStorage {
 public:
  using PublishStorage::PublishStorage;
  bool PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) override;
  bool StoreText(const std::string& prefix, const std::string& path, std::string_view text) override;
  bool StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) override;
  std::string AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                const std::string& fileName) const override;
  bool Commit() override;
  void Abandon() override;

 private:
  std::string prefix_;         // the publication's prefix
  std::string stagingName_;    // the service's name of the staging folder; empty: none
  std::string stagedDayPart_;  // "/YYYYMMDD/" of the staged day
};

std::unique_ptr<PublishStorage> MakePublishStorage(const PublishConfig& config);

// One request to the service, GET (`putBody` null) or PUT, with the retry rule above.
// `reply` receives the body. `warned` carries the "credentials in clear" warning's
// state through one run (shown once per run). With `unknownRequest` given, a 404 answer
// ends the request quietly with it set: the service does not know the request.
// `diskFull`, when given, is set when the service answered that its disk is full (the
// user has been told so already).
bool PublishExchange(const PublishConfig& config, const std::string& url, const std::string_view* putBody,
                     std::string& reply, bool* warned = nullptr, bool* unknownRequest = nullptr,
                     bool* diskFull = nullptr);

// "http://" + server + path, where path is percent-encoded already.
std::string PublishUrl(const PublishConfig& config, const std::string& prefixAndPath);

// The storage operations over the running settings, one storage per call.
bool PublishServerRequest(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart);
bool PublishTextFile(const std::string& prefix, const std::string& path, std::string_view text);
bool PublishBinaryFile(const char* bytes, size_t length, const std::string& prefix, const std::string& path);

// Deletes only the files IsPublishedFileName accepts (regular files and links) of the
// folder, but for the names in `except`; false when it cannot be listed.
bool DeletePublishedFiles(const std::string& folder, const std::vector<std::string>& except = {});

// The publication folders: the sub-folders of the web folder in local mode, else the
// service's "/Reviews" list. Names that IsValidPublicationFolder refuses are skipped and
// logged. False when the service could not be asked.
bool GetPublishFolders(const PublishConfig& config, std::vector<std::string>& folders);
bool GetPublishFolders(std::vector<std::string>& folders);

}  // namespace cv
