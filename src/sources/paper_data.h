// The catalogue of sources: countries, newspapers and sites, sections, continents,
// regions and sectors, read from "Papers.cfg" in the data folder (the central server
// supplies it), with each source's login data and the user's subscription.
//
// A `CPaperData` is filled once (`Load`) and then only read. The program-wide
// catalogue is a snapshot held by `PaperCatalogue`: a reload or a change of the
// credentials builds a new object and swaps it in whole, so a reader that holds the
// old snapshot keeps a consistent catalogue until it lets go. The highest source id
// ever read never goes down across reloads.
#pragma once
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cv {

// How a source logs in; types 1, 2, 4 and 5 need the user's credentials.
enum PaperLogin {
  kLoginNone = 0,
  kLoginPost = 1,          // form POST with the user's credentials
  kLoginGet = 2,           // GET with the user's credentials
  kLoginAnonymous = 3,     // a login that needs no credentials of the user
  kLoginPageThenGet = 4,   // fetch the login page, then GET with the credentials
  kLoginPageThenPost = 5,  // fetch the login page, then form POST with the credentials
};
bool LoginNeedsSubscription(int loginType);

// The two spellings of the catalogue file: the program's and the one the catalogue
// download writes. Readers take whichever exists (the newer when both do).
inline constexpr const char* kPapersFileName = "Papers.cfg";
inline constexpr const char* kPapersFileNameLower = "papers.cfg";
// The catalogue file of `folder` (trailing slash) to read, or "" when neither exists.
std::string FindPapersFile(const std::string& folder);

class CPaperData {
 public:
  struct CCountry {
    virtual ~CCountry() = default;
    int id = 0;
    int value1 = 0;  // two numbers of the country line, kept as read
    int value2 = 0;
    std::string name;
  };
  struct CSection {
    int id = 0;
    std::string name;
  };
  struct CContinent {
    int id = 0;
    std::string name;
  };
  struct CRegione {
    int id = 0;
    std::string name;
  };
  struct CSettore {
    int id = 0;
    std::string name;
  };
  struct CPaper {
    std::string name;  // trimmed; used for look-ups by name
    std::string siteAddress;
    int continentId = 0;
    int id = 0;
    int countryId = 0;    // 0 in the file is stored as 89
    int kind = 0;         // 0 printed periodical, 1 web magazine, 2 news agency
    int periodicity = 0;  // kind 0: 0 unknown, 1 daily, 2 weekly, 3 monthly
    int loginType = kLoginNone;
    int regionId = 0;
    std::vector<int> sectors;  // sector ids in file order
    std::string loginUrl;
    std::string referer;
    int subscribed = 0;  // credentials are stored for the source
    std::string userName;
    std::string password;
    std::string logoutUrl;
  };

  CPaperData() = default;

  // Reads the catalogue file of the data folder into this (empty) catalogue, then the
  // subscription file when at least one source was read, then adds the service-supplied
  // ids kept in the settings to the process-wide set. A missing file leaves it empty;
  // so does one that is not a regular file or is larger than kMaxCatalogueBytes,
  // which is moved aside and reported (store/data_files.h).
  void Load();
  // The same from another folder (trailing slash); true when the file was read to the
  // end of its last full section (so the subscription file was read too).
  bool LoadFrom(const std::string& folder);
  // Parses catalogue text; false when it ends too early for the credentials to be read.
  bool ParseCatalogue(std::string_view text);
  // Deletes every record; the version and the highest source id stay.
  void Clear();

  // Credentials: "Subscr.cfg" of the data folder (passwords in the secret store). A
  // save also removes the stored password of every source that was written before and
  // is no longer (its subscription was dropped). A password the secret store refuses
  // is written nowhere (the records keep it for this session): the save is then false
  // and `notKept` lists those sources. A file that cannot be read (no regular file,
  // over kMaxSubscriptionsBytes, no text) is moved aside and said, as the other data
  // files are (store/data_files.h).
  void LoadSubscriptions();
  void SaveSubscriptions();
  void LoadSubscriptionsFrom(const std::string& folder);
  bool SaveSubscriptionsTo(const std::string& folder, std::vector<int>* notKept = nullptr);

  int GetPaperContinentByName(std::string_view name) const;
  std::string GetPaperSectors(int paperId) const;

  int Version() const { return version_; }
  int HighestId() const { return highestId_; }
  void RaiseHighestId(int id) { highestId_ = std::max(highestId_, id); }

  const std::vector<CPaper>& Papers() const { return papers_; }
  std::vector<CPaper>& MutablePapers() { return papers_; }  // for a copy being edited
  const std::vector<CCountry>& Countries() const { return countries_; }
  const std::vector<CSection>& Sections() const { return sections_; }
  const std::vector<CContinent>& Continents() const { return continents_; }
  const std::vector<CRegione>& Regions() const { return regions_; }
  const std::vector<CSettore>& Sectors() const { return sectors_; }

  const CPaper* FindPaper(int id) const;
  CPaper* FindPaper(int id);
  const CCountry* FindCountry(int id) const;
  const CRegione* FindRegion(int id) const;
  const CSettore* FindSector(int id) const;
  const CContinent* FindContinent(int id) const;
  const CSection* FindSection(int id) const;

 private:
  int version_ = 0;
  int highestId_ = 0;
  std::vector<CSettore> sectors_;
  std::vector<CRegione> regions_;
  std::vector<CCountry> countries_;
  std::vector<CContinent> continents_;
  std::vector<CPaper> papers_;
  std::vector<CSection> sections_;
  // id -> index into the arrays above (continents and sections: the first of an id)
  std::unordered_map<int, size_t> paperMap_, countryMap_, regionMap_, sectorMap_, continentMap_, sectionMap_;
  std::set<int> credentialIds_;  // sources whose record the subscription file holds
};

// The display text of a source's kind: the periodicity for a printed periodical,
// "webzine", "agenzia", or empty.
std::string PaperKindText(const CPaperData::CPaper& paper);

// The program-wide catalogue snapshot.
class PaperCatalogue {
 public:
  // Never null (an empty catalogue before the first load).
  static std::shared_ptr<const CPaperData> Current();
  // Swaps in a new catalogue; its highest source id is raised to the current one's.
  static void Install(std::shared_ptr<CPaperData> next);
  // Loads the data folder's files into a new catalogue and installs it.
  static std::shared_ptr<const CPaperData> Reload();
  // A private copy to change (credentials) and install afterwards.
  static std::shared_ptr<CPaperData> EditableCopy();
};

}  // namespace cv
