/*
 * Holds the program's commands as constant tables and builds the main menu from them. Every table
 * refers to a command by its number, while its label, hint and kind stand once in the command
 * table, where FindCommand looks them up. A label and its key share one string, which MenuLabel
 * and MenuKey split at the tab. Two further functions convert between command numbers and the
 * smaller numbers used in menus. The menu is built at the first request and then shared.
 */
#include "app/main_commands.h"

#include <algorithm>
#include <array>

namespace cv {
namespace {

using K = CommandKind;

// Each row gives the number, the menu text, the hint and the kind. An ampersand marks the letter
// that selects the entry. The key after a tab is only text: the binding itself stands in
// kAccelerators, so changing a key means changing both places. Ctrl+T is shown on
// kCmdFindInArchive but bound to kCmdFindInArchiveKey, so the two numbers need the same handling.
// Rows with an empty text have no label to show in a menu.
constexpr CommandInfo kCommands[] = {
    // Reviews, filters, options and downloads.
    {kCmdOptions, "&Opzioni\tCtrl+O", "Opzioni del programma", K::kNormal},
    {kCmdTodaysNews, "&Le notizie di oggi...", "Scarica le notizie di oggi", K::kNormal},
    {kCmdTodaysNewsForView, "Le notizie di oggi...", "Scarica le notizie di oggi del filtro", K::kNormal},
    {kCmdAllNews, "Tutte le notizie...", "Scarica di nuovo le notizie da una data", K::kNormal},
    {kCmdNewQuery, "&Nuova Rassegna", "Nuova rassegna", K::kNormal},
    {kCmdNewView, "Nuovo &Filtro", "Nuovo filtro", K::kNormal},
    {kCmdProperties, "&Proprietà...", "Proprietà dell'elemento selezionato", K::kNormal},
    {kCmdDelete, "&Elimina", "Elimina", K::kNormal},
    {kCmdEnableQuery, "&Abilita Rassegna", "Attiva o disattiva la rassegna", K::kNormal},
    {kCmdManageQueries, "Gestione &Rassegne\tCtrl+R", "Gestione rassegne", K::kNormal},
    {kCmdManageViews, "Gestione &Filtri\tCtrl+F", "Gestione filtri", K::kNormal},
    // Articles, navigation and tools.
    {kCmdBrowseWeb, "Sfoglia sul &Web\tCtrl+B", "Apre l'articolo nel browser", K::kNormal},
    {kCmdSaveAs, "Salva &come...", "Salva l'articolo come pagina Web", K::kNormal},
    {kCmdRefreshArticle, "", "", K::kNormal},
    {kCmdStopArticle, "", "", K::kNormal},
    {kCmdRename, "", "", K::kNormal},
    {kCmdPageDown, "", "", K::kNormal},
    {kCmdMoveArticles, "Sposta articolo...", "Sposta gli articoli selezionati in un'altra rassegna", K::kNormal},
    {kCmdAddArticle, "Aggiungi articolo...", "Aggiunge un articolo", K::kNormal},
    {kCmdTextOnly, "Solo Testo", "Mostra solo il testo degli articoli", K::kCheck},
    {kCmdDeleteDuplicates, "doppi", "Elimina gli articoli duplicati", K::kNormal},
    {kCmdDeleteFaulty, "con errori", "Elimina gli articoli con errori", K::kNormal},
    {kCmdDeleteSameTitle, "con stesso titolo", "Elimina gli articoli con lo stesso titolo", K::kNormal},
    {kCmdNextArticle, "", "", K::kNormal},
    {kCmdPrevArticle, "", "", K::kNormal},
    {kCmdNextQuery, "", "", K::kNormal},
    {kCmdPrevQuery, "", "", K::kNormal},
    {kCmdNextPane, "", "", K::kNormal},
    {kCmdPrevPane, "", "", K::kNormal},
    {kCmdZoom, "", "Zoom article window", K::kNormal},
    {kCmdHome, "", "Home", K::kNormal},
    {kCmdDefineCategories, "Definisci &categorie...", "Definisce le categorie degli articoli", K::kNormal},
    {kCmdSubscriptions, "&Abbonamenti...", "Abbonamenti alle fonti", K::kNormal},
    {kCmdManageSources, "Gestione Fo&nti\tCtrl+N", "Gestione delle fonti", K::kNormal},
    {kCmdSourcesInfo, "Informazioni sulle fonti...", "Informazioni sulle fonti", K::kNormal},
    {kCmdServerOptions, "Opzioni Server...", "Opzioni del server di pubblicazione", K::kNormal},
    {kCmdPageSetup, "Imposta pagina...", "Impostazioni della pagina di stampa", K::kNormal},
    {kCmdBugReport, "Segnalazione bug...", "Invia una segnalazione di errore", K::kNormal},
    {kCmdAbout, "&Informazioni su...", "Informazioni sul programma", K::kNormal},
    {kCmdHelp, "&Guida in linea\tF1", "Guida in linea", K::kNormal},
    {kCmdContextHelp, "", "", K::kNormal},
    // Article data.
    {kCmdModifyArticle, "Modifica dati articolo...", "Modifica i dati dell'articolo", K::kNormal},
    {kCmdChangeDate, "Cambia data...", "Cambia la data degli articoli selezionati", K::kNormal},
    // Appearance.
    {kCmdLookOffice2003, "Office 2003", "", K::kRadio},
    {kCmdLookVS2005, "Visual Studio 2005", "", K::kRadio},
    {kCmdFontArial, "Arial", "", K::kRadio},
    {kCmdFontTahoma, "Tahoma", "", K::kRadio},
    {kCmdFontTrebuchet, "Trebuchet MS", "", K::kRadio},
    {kCmdFontVerdana, "Verdana", "", K::kRadio},
    {40187, "85", "", K::kRadio},
    {40188, "90", "", K::kRadio},
    {40189, "100", "", K::kRadio},
    {40190, "110", "", K::kRadio},
    {40191, "120", "", K::kRadio},
    {40192, "130", "", K::kRadio},
    {40193, "140", "", K::kRadio},
    // Printing and export.
    {kCmdPrint, "&Stampa\tCtrl+S", "Stampa", K::kNormal},
    {kCmdExportPdf, "Esporta PDF...", "Esporta la rassegna in PDF", K::kNormal},
    {kCmdExportCsv, "Esporta Csv...", "Esporta la rassegna in CSV", K::kNormal},
    {kCmdExportMhtml, "Esporta MHTML...", "Esporta la rassegna in MHTML", K::kNormal},
    {kCmdExportWinHelp, "Esporta WinHelp...", "Esporta la rassegna come guida compilata", K::kNormal},
    {kCmdExportArticles, "Esporta articoli...", "Esporta gli articoli in un archivio", K::kNormal},
    {kCmdImportArticles, "Importa articoli...", "Importa gli articoli da un archivio", K::kNormal},
    // Mail and publishing.
    {kCmdSendMail, "&Invia...\tCtrl+I", "Invia per e-mail", K::kNormal},
    {kCmdPublish, "Pubblica...\tCtrl+P", "Pubblica la rassegna", K::kNormal},
    {kCmdMultiplePublish, "Pubblicazione multipla...", "Pubblicazione multipla", K::kNormal},
    {kCmdMultipleMail, "Invio Email multiplo...", "Invio e-mail multiplo", K::kNormal},
    // Find in archive, reload, archive view.
    {kCmdFindInArchive, "&Trova nell'archivio...\tCtrl+T", "Trova nell'archivio", K::kNormal},
    {kCmdFindInArchiveKey, "", "", K::kNormal},
    {kCmdReload, "&Ricarica...", "Ricarica dal sito Web il testo degli articoli selezionati", K::kNormal},
    {kCmdArchivedArticles, "Articoli archiviati", "Mostra gli articoli archiviati", K::kRadio},
    {kCmdCurrentArticles, "Articoli correnti", "Mostra gli articoli correnti", K::kRadio},
    // Categories window and classification.
    {kCmdCategoryWindow, "Finestra delle Categorie", "Visualizza finestra Categorie", K::kCheck},
    {kCmdCategoryWindowButton, "", "Visualizza finestra Categorie", K::kCheck},
    {kCmdAutomation, "Automazione...", "Automazione degli aggiornamenti", K::kNormal},
    {kCmdLearn, "Utilizza per l'apprendimento", "", K::kNormal},
    {kCmdUnlearn, "Non utilizzare per l'apprendimento", "", K::kNormal},
    {kCmdLearnState, "Stato:", "", K::kNormal},
    {kCmdClassifyNow, "Classifica in automatico", "", K::kNormal},
    // Bars and exit. Ctrl+Q ends the program as every desktop program does.
    {kCmdToolBar, "Barra &pulsanti", "Mostra o nasconde la barra pulsanti", K::kCheck},
    {kCmdStatusBar, "Barra di &stato", "Mostra o nasconde la barra di stato", K::kCheck},
    {kCmdExit, "&Esci\tCtrl+Q", "Chiude il programma", K::kNormal},
    {kCmdFindPane, "", "", K::kNormal},
};

// The frame's accelerator table. The clipboard keys (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z,
// Ctrl+Insert, Shift+Insert, Alt+Backspace) stay with the focused control.
constexpr AcceleratorInfo kAccelerators[] = {
    {"Ctrl+B", kCmdBrowseWeb},       {"Ctrl+F", kCmdManageViews},      {"Ctrl+I", kCmdSendMail},
    {"Ctrl+O", kCmdOptions},         {"Ctrl+P", kCmdPublish},          {"Ctrl+R", kCmdManageQueries},
    {"Ctrl+S", kCmdPrint},           {"Ctrl+T", kCmdFindInArchiveKey}, {"Ctrl+N", kCmdManageSources},
    {"Ctrl+Q", kCmdExit},            {"Ctrl+Down", kCmdNextArticle},   {"Ctrl+Up", kCmdPrevArticle},
    {"F1", kCmdHelp},                {"Shift+F1", kCmdContextHelp},    {"F10", kCmdZoom},
    {"F2", kCmdRename},              {"F5", kCmdRefreshArticle},       {"F6", kCmdNextPane},
    {"Shift+F6", kCmdPrevPane},      {"Ctrl+PgDn", kCmdNextQuery},     {"Ctrl+PgUp", kCmdPrevQuery},
    {"Tab", kCmdNextPane},           {"Shift+Tab", kCmdPrevPane},
};

// A 0 parts two groups of buttons, so it can't serve as a command number here. The categories
// button has a number of its own, different from the menu's kCmdCategoryWindow; both rows are of
// the check kind, so a change of state concerns two numbers.
constexpr int kToolbar[] = {
    kCmdTodaysNews, 0, kCmdNewQuery, kCmdNewView, 0, kCmdPrint, kCmdSendMail, kCmdFindInArchive, 0, kCmdDelete, 0,
    kCmdManageQueries, kCmdManageViews, 0, kCmdTextOnly, 0, kCmdCategoryWindowButton, 0, kCmdZoom, kCmdHome, 0,
    kCmdHelp,
};

// The title stays empty because the label is found in kCommands through the number.
MainMenuEntry Cmd(int id) { return {MainMenuEntry::Type::kCommand, id, "", {}}; }
MainMenuEntry Sep() { return {MainMenuEntry::Type::kSeparator, 0, "", {}}; }
// Takes the items by value and moves them into the entry, so a caller that passes a named vector
// keeps its own copy. A submenu has a title but no command number.
MainMenuEntry Sub(const char* title, std::vector<MainMenuEntry> items) {
  return {MainMenuEntry::Type::kSubmenu, 0, title, std::move(items)};
}

// Lists the menus in their order on the bar, and the entries in their order in each menu. A new
// command needs a row in kCommands as well as an entry here, otherwise it has no label.
std::vector<MainMenuInfo> BuildMainMenu() {
  std::vector<MainMenuEntry> sizes;
  // Both ends are included, so the text size commands must be numbered without gaps, and each
  // needs its row in kCommands.
  for (int id = kCmdTextSizeFirst; id <= kCmdTextSizeLast; ++id) sizes.push_back(Cmd(id));
  // The font submenu ends with an entry of the type kFontPlaceholder, which carries
  // kCmdOtherFontFirst instead of a listed command. Code that walks the menu has to treat this
  // type separately from commands, separators and submenus.
  return {
      {"&File",
       {Cmd(kCmdNewQuery), Cmd(kCmdNewView), Sep(), Cmd(kCmdPrint), Cmd(kCmdPageSetup), Sep(), Cmd(kCmdSendMail),
        Cmd(kCmdMultipleMail), Cmd(kCmdPublish), Cmd(kCmdMultiplePublish), Sep(),
        Sub("Es&porta",
            {Cmd(kCmdExportPdf), Cmd(kCmdExportCsv), Cmd(kCmdExportMhtml), Cmd(kCmdExportWinHelp), Sep(),
             Cmd(kCmdExportArticles), Cmd(kCmdImportArticles)}),
        Sep(), Cmd(kCmdExit)}},
      {"&Modifica",
       {Cmd(kCmdProperties), Cmd(kCmdDelete), Cmd(kCmdEnableQuery), Sep(), Cmd(kCmdAddArticle),
        Cmd(kCmdMoveArticles), Cmd(kCmdModifyArticle), Cmd(kCmdChangeDate), Cmd(kCmdReload),
        Sub("Elimina a&rticoli", {Cmd(kCmdDeleteDuplicates), Cmd(kCmdDeleteFaulty), Cmd(kCmdDeleteSameTitle)}),
        Sep(), Cmd(kCmdFindInArchive), Sep(), Cmd(kCmdOptions)}},
      {"&Visualizza",
       {Cmd(kCmdToolBar), Cmd(kCmdStatusBar), Cmd(kCmdCategoryWindow), Sep(), Cmd(kCmdTextOnly), Sep(),
        Cmd(kCmdCurrentArticles), Cmd(kCmdArchivedArticles), Sep(),
        Sub("Aspetto", {Cmd(kCmdLookOffice2003), Cmd(kCmdLookVS2005)}),
        Sub("Tipo Carattere",
            {Cmd(kCmdFontArial), Cmd(kCmdFontTahoma), Cmd(kCmdFontTrebuchet), Cmd(kCmdFontVerdana),
             {MainMenuEntry::Type::kFontPlaceholder, kCmdOtherFontFirst, "", {}}}),
        Sub("Dimensione Carattere", sizes)}},
      {"&Rassegne",
       {Cmd(kCmdTodaysNews), Sep(), Cmd(kCmdManageQueries), Cmd(kCmdManageViews), Sep(), Cmd(kCmdDefineCategories),
        Cmd(kCmdAutomation)}},
      {"F&onti", {Cmd(kCmdManageSources), Cmd(kCmdSubscriptions), Cmd(kCmdSourcesInfo), Sep(), Cmd(kCmdServerOptions)}},
      {"&?", {Cmd(kCmdHelp), Cmd(kCmdBugReport), Sep(), Cmd(kCmdAbout)}},
  };
}

}  // namespace

std::span<const CommandInfo> AllCommands() { return kCommands; }

// Searches from the top, so of two rows with the same number only the first would be found. The
// result points into the constant table: it stays valid while the program runs and must not be
// freed. An unknown number gives null, which callers have to check.
const CommandInfo* FindCommand(int id) {
  for (const auto& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

std::span<const AcceleratorInfo> FrameAccelerators() { return kAccelerators; }

const std::vector<MainMenuInfo>& MainMenu() {
  // Built once, at the first call; later calls return the same object, so references to it and its
  // entries stay valid until the program ends.
  static const std::vector<MainMenuInfo> menu = BuildMainMenu();
  return menu;
}

std::span<const int> ToolbarButtons() { return kToolbar; }

namespace {
// Command 40187 becomes menu number 10187, and adding the shift gives 40187 again.
constexpr int kMenuIdShift = 30000;
// Tells the way back which menu numbers were shifted. A command survives the round trip only if it
// is below 2000 or at least 32000: 5000 would go out unchanged and return as 35000, while 30500
// would go out as 500 and stay 500. New command numbers must keep out of that range.
constexpr int kLowCommands = 2000;  // commands below this keep their number (254)
}  // namespace

int MenuIdOfCommand(int command) { return command >= kMenuIdShift ? command - kMenuIdShift : command; }

int CommandOfMenuId(int menuId) { return menuId >= kLowCommands ? menuId + kMenuIdShift : menuId; }

// Without a tab, find returns npos and substr yields the whole text. "&Esci\tCtrl+Q" gives
// "&Esci", with the ampersand kept.
std::string MenuLabel(const std::string& text) { return text.substr(0, text.find('\t')); }

std::string MenuKey(const std::string& text) {
  const size_t tab = text.find('\t');
  // The test is needed because npos + 1 wraps to 0, which would return the whole label as the key.
  // "&Esci\tCtrl+Q" gives "Ctrl+Q", and a text without a tab gives an empty string.
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

}  // namespace cv
