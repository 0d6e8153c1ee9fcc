// The follow-up work after a download run that nobody watches: removal of the day's
// duplicate articles, publishing, marking the day's articles with a category, mailing,
// printing or a sound, as the settings of the schedule slot that is due ask. The
// decisions are a plain function of the settings (PlanFollowUps); the work that other
// subsystems do (publishing, mail, print, the sound) goes through FollowUps.
//
// Rules kept here:
// - Duplicates are told apart by their address as the run's own check of seen
//   addresses tells them (DuplicateKey): the whole address without regard to letter
//   case, without a session parameter that another one follows; the first record of
//   an address in the DATE tag's order stays.
// - The marking gives the category only to the day's articles that have none, so a
//   category the user or the classifier chose, and the mark of an article without
//   text, are never overwritten.
// - Every step is guarded: an exception in one ends that step, and the cycle is ended
//   in every case (only the printing ends it later, when the printing is over).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace cv {

class CCBArticle;

// One publication entry of the automation.
struct AutoPublishEntry {
  std::string folder;  // the publication folder name; "Standard" means the standard folder
  bool enabled = false;
  std::string name;
  int reviewId = 0;  // 0: the whole filter
  int filterId = 0;
};

// One automatic e-mail entry.
struct AutoEmailEntry {
  bool enabled = false;
  int filterId = 0;
  int reviewId = 0;  // 0: the whole filter
  int index = -1;    // its place in the stored list, for the mailer to read it whole
};

// What the follow-ups ask of publishing, mail, printing and sound.
class FollowUps {
 public:
  virtual ~FollowUps() = default;
  virtual std::vector<AutoPublishEntry> LoadAutoPublish() = 0;
  // Publishes the filter (or one review of it) as numbered pages with an index page,
  // for today, without a dialog; `folder` empty: the standard folder.
  virtual void PublishReview(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) = 0;
  virtual std::vector<AutoEmailEntry> LoadAutoEmails() = 0;
  // Mails the filter (review -1: all of it) for the entry, without asking.
  virtual void SendReviewByMail(int filterId, int reviewId, const AutoEmailEntry& entry) = 0;
  // Prints the filter (review -1: all of it); `done` is called, from any thread, once
  // the printing is over or has failed.
  virtual void PrintReview(int filterId, int reviewId, bool indexOnly, std::function<void()> done) = 0;
  // Plays the sound file; `done` is called, from any thread, once it has finished or
  // could not be played.
  virtual void PlaySound(const std::string& file, std::function<void()> done) = 0;
};

// The settings the follow-ups read.
struct FollowUpSettings {
  bool autoDeleteDouble = false;  // "bAutoDeleteDouble"
  bool publish = false;           // "bPublish"
  bool publishSlot[2] = {true, true};  // "bPubblica1", "bPubblica2"
  bool incrementalPublish = false;     // "bIncrementalPublish"
  bool autoFlag = false;               // "bAutoFlag"
  int autoFlagCategory = 0;            // "autoFlag"
  bool mailAfterRun = false;           // Options line 25
  bool mailSlot[2] = {true, true};     // "bInvia1", "bInvia2"
  bool printAfterRun = false;          // Options line 23
  int printView = -1;                  // the filter to print, -1 none
  int printQuery = 0;                  // the review of it, 0 all
  bool printIndexOnly = false;         // Options line 32
  bool printSlot[2] = {true, true};    // "bStampa1", "bStampa2"
  bool sound = false;                  // "bAutoSound"
  std::string soundFile;               // "autoSound"
};
// The program's settings now.
FollowUpSettings CurrentFollowUpSettings();

// What the end of a successful run does.
struct FollowUpPlan {
  bool removeDuplicates = false;
  bool publish = false;
  bool keepPublication = false;  // add to the day's publication instead of making it anew
  bool mark = false;
  bool mail = false;
  bool print = false;  // the printing ends the cycle; no sound then
  bool sound = false;
};

// `unwatched`: the run was started by the schedule, or there is no main window.
// `slot`: the schedule slot due when the follow-ups start (0 none, 1, 2).
FollowUpPlan PlanFollowUps(const FollowUpSettings& settings, bool unwatched, int slot);

// Deletes today's articles of every review whose address (DuplicateKey) an earlier one
// of the day has (in the DATE tag's order). The deletion counter is not touched. The number
// deleted; 0 when the table does not open for writing.
int RemoveTodaysDuplicates(CCBArticle& articles);

// Gives `category` to today's articles without a category. The number marked.
int MarkTodaysArticles(CCBArticle& articles, int category);

// Carries out the plan, in order: duplicates, publishing, marking, mailing, then the
// printing or the sound. `endCycle` is called exactly once: at once, or when the
// printing or the sound is over.
void RunFollowUps(const FollowUpPlan& plan, const FollowUpSettings& settings, int slot, CCBArticle* articles,
                  FollowUps& followUps, const std::function<void()>& endCycle);

}  // namespace cv
