// The models of the twelve option pages. Each holds the values its page shows, loads
// them from the running settings (COptionsData g_Options, the registry-backed
// g_Settings, the schedule g_Timer, the registry itself), tells which controls are
// enabled, checks its numbers and writes the values back. The windows only move values
// between these members and their controls.
//
// Texts are core text (cp1252), trimmed where the page trims them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/options_host.h"
#include "app/options_model.h"

namespace cv {

class OptionsController;

// The text without white space at its ends, as the pages store typed texts.
std::string TrimmedText(std::string text);
// Writes a DWORD value of the product key; true when written.
bool WriteProductDword(const char* name, int value);

// Builds the model of page `index` (list order of options_model.h).
std::unique_ptr<COptDialog> MakeOptionPage(int index, OptionsHost& host);
// Lets pages that read each other find one another (the per-review list follows the
// classification switch of its parent page).
void WireOptionPages(OptionsController& controller);

// ---- "Impostazioni e-mail" ----
class COptAdvMail : public COptDialog {
 public:
  explicit COptAdvMail(OptionsHost& host) : COptDialog(host, 179) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  struct Enables {
    bool noMapi, profileChoice, profileFields, smtpFields, smtpLogin;
  };
  // COptAdvMail::UpdateControls as a rule over the members.
  Enables UpdateControls() const;

  std::string mapiPassword;
  std::string mapiProfile;
  int profileIndex = 0;  // 0 the default profile, 1 the profile named
  int noMapi = 0;        // "Non usare MAPI, invia sempre tramite il server Clipvane"
  int smtp = 0;          // "Invia tramite server SMTP"
  int ssl = 0;
  std::string senderName, server, senderEmail;
  std::string port = "25";
  int login = 0;         // "Nessuna", "CRAM MD5", "AUTH LOGIN", "AUTH PLAIN", "NTLM"
  std::string user, password;
};

// ---- "Funzioni generali" ----
class COptAppearence : public COptDialog {
 public:
  explicit COptAppearence(OptionsHost& host) : COptDialog(host, 293) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  static const std::vector<std::string>& FixedFamilies();  // "Trebuchet MS", "Tahoma", "Verdana", "Arial"
  static const std::vector<std::string>& Sizes();          // "85" to "140"
  // The fonts the family list offers after the fixed four: the sans-serif faces
  // (`sansSerif` true) that are none of the four, sorted byte-wise, each once.
  static std::vector<std::string> ExtraFamilies(const std::vector<std::pair<std::string, bool>>& faces);

  int hideSave = 0, hideDelete = 0, hideNoNet = 0, hideDeleteDup = 0;
  int readDelay = 0;  // seconds; no control shows it
  std::string family;
  std::string size;   // tenths of a point, as text
  int look = kLookOffice2003;
  int autoDeleteDouble = 0;
  int duplicateTitle = 0;
};

// ---- "Automazione" ----
class COptAutomation : public COptDialog {
 public:
  explicit COptAutomation(OptionsHost& host) : COptDialog(host, 295) {}
  void LoadSettings() override;
  void SaveSettings() override;

  struct Enables {
    bool printChoice;     // filter list and the two "Stampa" slots
    bool mail;            // "Dettagli..." and the two "Invia" slots
    bool publish;         // "Dettagli..." and the two "Pubblica" slots
    bool firstTime;       // time, "Aggiorna" 1, "e alle ore", the seven days
    bool secondTime;      // time, "Aggiorna" 2
    bool flag;            // "Contrassegna gli articoli come"
    bool flagCategory;    // the category list
    bool sound;           // the sound file and its "Sfoglia..."
  };
  Enables Rules() const;

  // One entry of the print choice: a filter (review 0) or a review under it.
  struct PrintEntry {
    int32_t filterId = 0;
    int32_t reviewId = 0;
    std::string text;
  };
  // The entry to select for the stored choice: the exact one, else the first.
  int PrintEntryIndex() const;

  int autoRuns = 0;      // "&Attiva Clipvane": automatic runs, and the agent at logon
  int atTimes = 0;       // "Alle ore" = not schedule-off
  int firstTime = 0;     // minutes after midnight
  int secondOn = 0;      // "e alle ore"
  int secondTime = 0;
  std::array<int, 7> weekdays{};  // Sunday first
  std::array<int, 2> searchSlot{}, printSlot{}, mailSlot{}, publishSlot{};
  int printAfterRun = 0, mailAfterRun = 0, publishAfterRun = 0;
  std::vector<PrintEntry> printEntries;
  int32_t printFilter = 0, printReview = 0;  // the chosen entry
  int withErrors = 0;    // "con errori" = not "bNoPublishErr"
  int noDuplicates = 0, noSameTitle = 0;
  int flagOn = 0;
  std::vector<std::pair<int32_t, std::string>> categories;  // ids above 0, table order
  int categoryIndex = 0;  // -1: none chosen
  int soundOn = 0;
  std::string soundFile;
  // Automatic classification is on (it marks articles itself).
  bool classificationOn = false;
};

// ---- "Opzioni HTML" ----
class COptHtml : public COptDialog {
 public:
  explicit COptHtml(OptionsHost& host) : COptDialog(host, 350) {}
  void LoadSettings() override;
  void SaveSettings() override;

  // The seven boxes in page order: bit of "htmlOptions", and whether a ticked box
  // sets it (else it clears it).
  struct Bit {
    int mask;
    bool setWhenTicked;
  };
  static const std::array<Bit, 7>& Bits();
  static int ApplyBoxes(int word, const std::array<int, 7>& boxes);

  std::array<int, 7> boxes{};
  int removeScripts = 0;    // "Elimina fisicamente gli script dagli articoli."
  int deleteHeader = 0;     // "Non caricare i fogli di stile..."
  int highlightWithIE = 0;  // "Utilizza Internet Explorer per evidenziare le parole"
};

// ---- "Dati personali" ----
class COptIdentity : public COptDialog {
 public:
  explicit COptIdentity(OptionsHost& host) : COptDialog(host, 294) {}
  void LoadSettings() override;
  void SaveSettings() override;

  // The size the preview draws a picture at inside a frame: each direction the
  // smaller of the frame's drawing area (2 pixels in from every side) and the picture.
  static std::pair<int, int> PreviewSize(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight);

  int hideIdentity = 0;
  std::string department, email, logo, company, userName;
};

// ---- "Personalizzazione" ----
class COptOutput : public COptDialog {
 public:
  explicit COptOutput(OptionsHost& host) : COptDialog(host, 713) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  // Names of the grouping keys 0 to 4 ("nulla", "data", "filtro", "rassegna", "fonte").
  static std::string KeyName(int key);
  // The key whose name equals the text exactly; 0 when none does.
  static int GroupKeyIndex(const std::string& text);
  // Keys with the zeros moved behind the others, which keep their order.
  static std::array<int, 4> CloseGaps(std::array<int, 4> keys);
  // A name chosen in list `list`: the other lists showing it fall back to "nulla".
  void ChooseKey(int list, const std::string& name);

  std::array<std::string, 4> keys;  // the texts the four lists show
  std::string head, body, foot, article, compiler;
};

// The message for a compiler path that is not an absolute path of an executable
// regular file; empty for a good one and for an empty path (the one on the PATH).
std::string CheckCompilerPath(const std::string& path);

// ---- "Stampa" ----
class COptPrinting : public COptDialog {
 public:
  explicit COptPrinting(OptionsHost& host) : COptDialog(host, 181) {}
  void LoadSettings() override;
  void SaveSettings() override;

  int indexOnly = 0;      // "Stampando un Filtro, stampa soltanto l'indice"
  int alwaysOffline = 0;  // "Stampa sempre off-line"
  int noHighlight = 0;    // "Non evidenziare le parole automaticamente."
};

// ---- "Pubblicazione" ----
class COptPublish : public COptDialog {
 public:
  explicit COptPublish(OptionsHost& host) : COptDialog(host, 124) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  struct Enables {
    bool folder;  // folder, its "Sfoglia...", the sub-folder box
    bool server;  // server address, user, password
  };
  Enables UpdateControls() const;
  // A folder chosen with the picker: stored with a slash at its end.
  void ChooseFolder(const std::string& path);

  std::string folder, server;
  int destination = 0;  // 0 a folder, 1 a Clipvane server
  std::string user, password;
  int noHighlight = 0, noAbstract = 0, subFolder = 0, incremental = 0;
  std::string abstractChars = "280";
};

// ---- "Archiviazione automatica" ----
class COptBackup : public COptDialog {
 public:
  explicit COptBackup(OptionsHost& host) : COptDialog(host, 277) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  struct Enables {
    bool notifyMonthsModes;  // warning, months, both modes
    bool folder;             // folder and its "Sfoglia..."
    bool archiveNow;
  };
  Enables Rules() const;
  // "Esegui l'archiviazione automatica ora": the page's values into the running
  // settings, then the archiving, when the main window can run it.
  void ArchiveNow();
  // The folder as stored: trimmed, with a slash at its end; empty stays empty.
  static std::string NormaliseFolder(std::string folder);

  int notify = 0, autoOn = 0;
  std::string days = "14", months = "3";
  std::string folder;
  int mode = 0;  // 0 archive into the folder, 1 delete
};

// ---- "Classificazione automatica" ----
class COptClassification : public COptDialog {
 public:
  explicit COptClassification(OptionsHost& host) : COptDialog(host, 355) {}
  void LoadSettings() override;
  void SaveSettings() override;

  // The reviews the "Azzera Rassegna" menu offers: id and title, in list order.
  static std::vector<std::pair<int32_t, std::string>> Reviews();

  enum class Reset { kDone, kTableClosed };
  // "Azzera Tutte": the article table is opened first; then every review's learned
  // data is forgotten and every article's learning mark emptied.
  Reset ResetAll();
  // "Azzera Rassegna" for one review, by its id.
  Reset ResetReview(int32_t reviewId);

  int classOn = 0;     // "Abilita la classificazione automatica."
  int learningOn = 0;  // "Abilita l'apprendimento."

  // The check box changed: switched on while the classification was off, the model
  // comes back from its file at once (once a visit), so that what the pages show from
  // now on (the priors of a review) and what they edit is the stored model.
  void ClassificationSwitched();

 private:
  // Reads the stored model, once a visit, when the classification has been switched on.
  void LoadModelIfSwitchedOn();
  int classOnAtLoad_ = 0;
  bool modelLoaded_ = false;
};

// ---- "Rassegne" (classification per review) ----
class COptClassQuery : public COptDialog {
 public:
  explicit COptClassQuery(OptionsHost& host) : COptDialog(host, 356) {}
  void LoadSettings() override {}
  void SaveSettings() override;
  // Refills the rows from the review list and the classifier, keeping the flips the
  // user made earlier in this run.
  void OnShown() override;

  struct Row {
    int32_t reviewId = 0;
    std::string title;
    int classOn = 0;
    int learningOn = 0;
  };
  // Flips the flag in column 1 (classification) or 2 (learning); other columns change
  // nothing. False when nothing changed.
  bool Toggle(size_t row, int column);
  // The list can be used while classification is on (as its page says, once shown).
  bool ListEnabled() const;
  bool Modified() const { return modified_; }

  void SetClassificationPage(const COptClassification* page) { classification_ = page; }

  std::vector<Row> rows;

 private:
  bool modified_ = false;
  // The user's flips: review id -> (classification, learning).
  std::vector<std::pair<int32_t, std::pair<int, int>>> edits_;
  const COptClassification* classification_ = nullptr;
};

// ---- "Connessione" ----
class COptConnection : public COptDialog {
 public:
  explicit COptConnection(OptionsHost& host) : COptDialog(host, 178) {}
  void LoadSettings() override;
  void SaveSettings() override;
  std::string Validate() const override;

  struct Enables {
    bool dialUp;       // "Usa questa connessione:" (there are entries)
    bool dialEntry;    // the entry list
    bool proxyFields;  // host, port, "Autenticazione:", "anche per la pubblicazione"
    bool proxyLogin;   // name and password
  };
  Enables Rules() const;
  // Everything up to and including each "//" goes: a pasted address keeps its host
  // and what follows. True when something was removed.
  static bool StripScheme(std::string& address);
  // The test of the values on the page (not the stored ones).
  ConnectionProbe Probe() const;
  bool TestConnection() const { return Host().TestConnection(Probe()); }

  std::string server, proxyHost, proxyPort;
  std::vector<std::string> dialEntries;  // the desktop has none: remote access is absent
  int dialEntry = -1;
  int useDialUp = 0, useProxy = 0;
  std::string proxyPassword, proxyUser;
  int proxyAuth = 0, proxyPublish = 0;
  int dontUseWinsock = 0;  // "Non utilizzare le librerie Winsock": the library stack
};

}  // namespace cv
