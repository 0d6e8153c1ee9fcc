// Handing a finished print (one PDF file) to a queue of the CUPS print server so that
// a print the program gives up never prints later.
//
// The job is created held ("job-hold-until" indefinite), its document is sent, and
// only once the server has taken the whole document is the job released to print.
// A print server that stops answering part way (a scheduler stopped or hung) keeps
// whatever reached it held; when the hand-over is given up (the user's Annulla, or
// no answer within the bound), a job whose number the server gave is cancelled (the
// request waits in the server's connection queue if it is not answering yet), and a
// job whose creation was never answered stays held, without a document, until the
// server drops it: neither is ever printed.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cv {

struct SpoolRequest {
  std::string queue;  // the queue's name on the server
  std::string file;   // the PDF to print
  std::string title;  // the job's name in the queue
  std::vector<std::pair<std::string, std::string>> options;  // IPP job attributes, as "lp -o" takes them
  int silenceSeconds = 60;  // the server's silence after which the hand-over is given up
  // Called once, on the hand-over's thread, when the server has said nothing for
  // `noticeSeconds`: the user is told that it does not answer while the wait goes on.
  std::function<void()> silent;
  int noticeSeconds = 5;
};

struct SpoolOutcome {
  enum Kind {
    kPrinted,     // released: the server prints it
    kGivenUp,     // given up (cancelled or no answer): it will not print
    kFailed,      // refused by the server: nothing was printed
    kNotAQueue,   // the server has no queue of that name
  } kind = kFailed;
  int job = 0;      // the server's job number, 0 when none was given
  std::string why;  // in Italian (UTF-8), for the user's box
};

// Blocks until the job is released, refused or given up; `giveUp` is looked at
// about once a second while the server is silent. Run it on a thread of its own.
SpoolOutcome HandToPrintServer(const SpoolRequest& request, const std::atomic<bool>& giveUp);

}  // namespace cv
