// The questions a download run and the main window's download commands put to the
// user, besides the connection notice (net/conn_err.h): the offer of a program update
// and the date from which all news are fetched again. The windowed program installs
// its dialogs; without them (and in a run nobody watches) the safe answers stand: the
// update is postponed and no date is chosen.
//
// The offer ends by itself as postponed after five minutes, so a run never waits for
// a person who is not there.
#pragma once
#include <chrono>
#include <cstdint>

namespace cv {

class RunPrompts {
 public:
  virtual ~RunPrompts() = default;
  // The update offer: kIdOk (1) "Aggiorna ora", kIdCancel (2) "Più tardi", closing the
  // window, or the five minutes passing.
  virtual int OfferProgramUpdate() = 0;
  // "Tutte le notizie": the day from which the news are fetched again, as a time of
  // that day (the current time of day kept); false when cancelled. `date` comes in as
  // the day the dialog starts with.
  virtual bool ChooseRefreshDate(int64_t& date) = 0;
};

// How long the update offer waits for an answer.
inline constexpr std::chrono::milliseconds kUpdateOfferTimeout{300000};

// The safe answers: postponed, and no date.
class HeadlessRunPrompts : public RunPrompts {
 public:
  int OfferProgramUpdate() override;
  bool ChooseRefreshDate(int64_t& date) override;
};

// Installs the program's prompts (null: the headless ones again); the object must
// outlive its use.
void SetRunPrompts(RunPrompts* prompts);
RunPrompts& TheRunPrompts();

}  // namespace cv
