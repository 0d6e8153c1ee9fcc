/*
 * Turns the saved settings into a plan for the end of a download run and carries that plan out.
 * The settings are copied under their lock first, so neither planning nor the steps read the
 * shared options again. Duplicate removal and marking work on the article table through a list of
 * today's records gathered beforehand, while publishing, mail, print and sound go through the
 * FollowUps interface. Each step is guarded, so a failure is logged and the next step still runs.
 * The end-of-cycle callback is either called here or handed to the printing or the sound.
 */
#include "retrieval/automation.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <set>

#include "platform/log.h"
#include "retrieval/search_results.h"
#include "store/cb_article.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Today's local date as the DATE tag holds it.
std::string TodayKey() {
  std::tm tm{};
  if (!ToLocalTime(NowSeconds(), tm)) return {};
  char key[48];
  // tm_mon counts from 0 and tm_year from 1900, hence the additions; tm_mon 2 with tm_mday 5 ends
  // the key in "0305".
  std::snprintf(key, sizeof key, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return key;
}

// The record numbers of today's articles in the DATE tag's order. The records are
// found first, so that what the walk changes cannot move it.
struct DayRecord {
  long recno;
  std::string url;
  int category;
};
std::vector<DayRecord> TodaysArticles(CCBArticle& a) {
  std::vector<DayRecord> out;
  const std::string key = TodayKey();
  // Without a valid local time there is no key, so the callers find no articles and change
  // nothing.
  if (key.empty()) return out;
  for (bool found = a.Seek(1, key, "DATE"); found; found = a.Next()) out.push_back({a.RecNo(), a.url, a.category});
  return out;
}

// Slots 1 and 2 use elements 0 and 1. Any other slot, including 0 for none due, gives false before
// the array is read.
bool SlotSwitch(const bool (&perSlot)[2], int slot) { return (slot == 1 || slot == 2) && perSlot[slot - 1]; }

// Runs one step; an exception ends the step and is logged.
template <typename Step>
void Guarded(const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    LogLine(std::string(what) + " after the run stopped: " + e.what());
  } catch (...) {
    LogLine(std::string(what) + " after the run stopped on an unknown error");
  }
}

}  // namespace

FollowUpSettings CurrentFollowUpSettings() {
  FollowUpSettings s;
  // Held for the whole copy, so that the values belong together even if another thread is saving
  // settings.
  std::lock_guard<std::recursive_mutex> hold(SettingsLock());
  const COptionsData& o = g_Options;
  s.autoDeleteDouble = o.autoDeleteDouble != 0;
  s.publish = o.publishOn != 0;
  s.publishSlot[0] = o.publishSlot[0] != 0;
  s.publishSlot[1] = o.publishSlot[1] != 0;
  s.incrementalPublish = g_Settings.incrementalPublish != 0;
  s.autoFlag = o.autoFlagOn != 0;
  s.autoFlagCategory = o.autoFlagCategory;
  s.mailAfterRun = o.mailAfterRun != 0;
  s.mailSlot[0] = o.mailSlot[0] != 0;
  s.mailSlot[1] = o.mailSlot[1] != 0;
  s.printAfterRun = o.printAfterRun != 0;
  s.printView = o.printView;
  s.printQuery = o.printQuery;
  s.printIndexOnly = o.printIndexOnly != 0;
  s.printSlot[0] = o.printSlot[0] != 0;
  s.printSlot[1] = o.printSlot[1] != 0;
  s.sound = o.autoSoundOn != 0;
  s.soundFile = o.autoSoundFile;
  return s;
}

FollowUpPlan PlanFollowUps(const FollowUpSettings& s, bool unwatched, int slot) {
  FollowUpPlan plan;
  // Set before the early return, so duplicates are removed after a watched run too; everything
  // below needs an unwatched one.
  plan.removeDuplicates = s.autoDeleteDouble;
  const bool wantsSound = s.sound && !s.soundFile.empty();
  if (!unwatched || !(s.printAfterRun || s.mailAfterRun || s.publish || wantsSound)) return plan;
  plan.publish = s.publish && SlotSwitch(s.publishSlot, slot);
  plan.keepPublication = slot == 2 && s.incrementalPublish;
  // Marking depends on publishing being switched on, but not on the slot: with slot 0 the articles
  // are marked though nothing is published.
  plan.mark = s.publish && s.autoFlag && s.autoFlagCategory > 0;
  plan.mail = s.mailAfterRun && SlotSwitch(s.mailSlot, slot);
  plan.print = s.printAfterRun && s.printView != -1 && SlotSwitch(s.printSlot, slot);
  // Tests the planned printing, not the setting: if printing is on but not for this slot, the
  // sound still plays.
  plan.sound = !plan.print && wantsSound;
  return plan;
}

int RemoveTodaysDuplicates(CCBArticle& a) {
  if (!a.Open(0)) return 0;
  const bool skip = a.skipText;
  // The text is not needed to compare addresses; the caller's setting is put back before the table
  // closes.
  a.skipText = true;
  std::set<std::string> seen;
  int deleted = 0;
  for (const DayRecord& r : TodaysArticles(a)) {
    // insert reports false for a key already seen, so with addresses A, B, A only the third record
    // is deleted.
    if (seen.insert(DuplicateKey(r.url)).second) continue;
    if (!a.Go(r.recno)) continue;
    a.DeleteRecord();
    ++deleted;
  }
  a.skipText = skip;
  a.Close();
  return deleted;
}

int MarkTodaysArticles(CCBArticle& a, int category) {
  if (category <= 0 || !a.Open(0)) return 0;
  const bool skip = a.skipText;
  a.skipText = true;
  int marked = 0;
  for (const DayRecord& r : TodaysArticles(a)) {
    // The category is the one noted when the list was gathered; the record is loaded only if that
    // was 0.
    if (r.category != 0 || !a.Go(r.recno)) continue;
    a.category = category;
    if (a.Update()) ++marked;
  }
  a.skipText = skip;
  a.Close();
  return marked;
}

void RunFollowUps(const FollowUpPlan& plan, const FollowUpSettings& s, int slot, CCBArticle* articles,
                  FollowUps& followUps, const std::function<void()>& endCycle) {
  if (plan.removeDuplicates && articles)
    Guarded("the removal of duplicates", [&] { RemoveTodaysDuplicates(*articles); });
  if (plan.publish) {
    Guarded("publishing", [&] {
      // The guard surrounds the whole loop, so an exception in one entry also ends the entries
      // after it.
      for (const AutoPublishEntry& entry : followUps.LoadAutoPublish()) {
        if (!entry.enabled) continue;
        const bool keep = slot == 2 && plan.keepPublication;
        followUps.PublishReview(entry.filterId, entry.folder == "Standard" ? std::string() : entry.folder,
                                entry.reviewId != 0, entry.reviewId, keep);
      }
    });
  }
  if (plan.mark && articles) Guarded("the marking", [&] { MarkTodaysArticles(*articles, s.autoFlagCategory); });
  if (plan.mail) {
    Guarded("mailing", [&] {
      for (const AutoEmailEntry& entry : followUps.LoadAutoEmails())
        if (entry.enabled) followUps.SendReviewByMail(entry.filterId, entry.reviewId == 0 ? -1 : entry.reviewId, entry);
    });
  }
  if (plan.print) {
    bool started = false;
    Guarded("printing", [&] {
      followUps.PrintReview(s.printView, s.printQuery == 0 ? -1 : s.printQuery, s.printIndexOnly, endCycle);
      // Reached only if PrintReview returned normally; from then on the printing owes the endCycle
      // call. If it throws, the call is made below instead.
      started = true;
    });
    // A printing that did not start will not end the cycle itself.
    if (!started) endCycle();
    return;
  }
  if (plan.sound) {
    bool started = false;
    Guarded("the sound", [&] {
      followUps.PlaySound(s.soundFile, endCycle);
      started = true;
    });
    if (!started) endCycle();
    return;
  }
  endCycle();
}

}  // namespace cv
