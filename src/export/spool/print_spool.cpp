/*
 * Hands a PDF file to a CUPS queue in four steps: connect, create a held job, send the document,
 * release the job. Because the job stays held until the last step, a failure or a give-up on the
 * way ends in a cancellation and not in a partial print. One Watch serves the whole connection:
 * KeepWaiting, which the library calls while the server is silent, records in it why a wait was
 * stopped, and HandToPrintServer reads those flags after a failed call to tell a give-up from a
 * server error.
 */
#include "export/spool/print_spool.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/cp1252.h"
#include "platform/log.h"

namespace cv {
namespace {

using Clock = std::chrono::steady_clock;

// What the server's silence callback looks at: the caller's give-up flag and how long
// the server has said nothing.
struct Watch {
  const std::atomic<bool>* giveUp;
  int silenceSeconds;
  const std::function<void()>* silent = nullptr;  // told once of a long silence
  int noticeSeconds = 0;
  // Set again before each later step, so the limit bounds one silence and not the whole hand-over.
  Clock::time_point quietSince = Clock::now();
  bool timedOut = false;
  bool cancelled = false;
  bool told = false;
};

// Returning 1 goes on waiting and 0 makes the library abandon the call. The give-up flag is tested
// first, so a cancellation wins over a timeout that falls due at the same moment.
int KeepWaiting(http_t*, void* data) {
  auto* w = static_cast<Watch*>(data);
  if (w->giveUp->load()) {
    w->cancelled = true;
    return 0;
  }
  const auto quiet = Clock::now() - w->quietSince;
  if (quiet >= std::chrono::seconds(w->silenceSeconds)) {
    w->timedOut = true;
    return 0;
  }
  // With noticeSeconds 10 and silenceSeconds 30 the callback runs once after about 10 quiet
  // seconds and the call ends at about 30. An empty std::function would throw if called, hence the
  // test of *w->silent.
  if (!w->told && w->silent && *w->silent && quiet >= std::chrono::seconds(w->noticeSeconds)) {
    w->told = true;
    (*w->silent)();
  }
  return 1;
}

// The text belongs to the library's last request, so it must be taken before another one is made;
// callers store it before they cancel the job.
std::string ServerError() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "errore del server di stampa";
}

// Cancels a job the server numbered, on a connection of its own: a server that does
// not answer gets the request in its queue and carries it out when it answers again.
void CancelHeldJob(const std::string& queue, int job) {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (!http) {
    LogLine("a held print job could not be cancelled: no connection to the print server");
    return;
  }
  // The caller's own flag may already be set, and would stop this request at the first wait. A
  // flag that stays false leaves only the limit of 3 seconds.
  const std::atomic<bool> never{false};
  Watch watch{&never, 3};
  httpSetTimeout(http, 1.0, KeepWaiting, &watch);
  if (cupsCancelJob2(http, queue.c_str(), job, 0) != IPP_STATUS_OK)
    LogLine("the print server has not confirmed the cancellation of held job " + std::to_string(job) + ": " +
            Utf8ToCp1252(ServerError()));
  httpClose(http);
}

}  // namespace

SpoolOutcome HandToPrintServer(const SpoolRequest& request, const std::atomic<bool>& giveUp) {
  SpoolOutcome outcome;
  Watch watch{&giveUp, request.silenceSeconds, &request.silent, request.noticeSeconds};
  // Relies on watch.cancelled to choose the message, so code that notices the flag outside
  // KeepWaiting must set it first.
  auto givenUp = [&](SpoolOutcome& o) {
    o.kind = SpoolOutcome::kGivenUp;
    o.why = watch.cancelled ? "la stampa \xC3\xA8 stata annullata"
                            : "il server di stampa non ha risposto per " + std::to_string(request.silenceSeconds) +
                                  " secondi";
    return o;
  };
  // The connection's wait counts against the same bound as the server's silence.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              std::min(30, request.silenceSeconds) * 1000, nullptr);
  if (!http) {
    outcome.why = "il server di stampa non \xC3\xA8 raggiungibile";
    return outcome;
  }
  httpSetTimeout(http, 1.0, KeepWaiting, &watch);
  // Closes the connection on each return below, after any cancellation, which uses another
  // connection.
  struct Closer {
    http_t* http;
    ~Closer() { httpClose(http); }
  } closer{http};

  // Created held: nothing prints before the whole document is with the server.
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : request.options) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  // Added last because cupsAddOption replaces an earlier value of the same name: a hold option in
  // the request cannot let the job print early.
  count = cupsAddOption("job-hold-until", "indefinite", count, &options);
  // Asked on this connection only: the library's own job creation first looks the
  // queue up on a connection of its own, which waits a minute for a silent server.
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   request.queue.c_str());
  const std::string resource = "/printers/" + request.queue;
  ipp_t* create = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, request.title.c_str());
  // The options are encoded twice because each call adds only those that belong to the given group
  // of the request.
  cupsEncodeOptions2(create, count, options, IPP_TAG_OPERATION);
  cupsEncodeOptions2(create, count, options, IPP_TAG_JOB);
  cupsFreeOptions(count, options);
  // cupsDoRequest frees the request it is given, so only the reply is deleted here.
  ipp_t* created = cupsDoRequest(http, create, resource.c_str());
  if (ipp_attribute_t* id = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER))
    outcome.job = ippGetInteger(id, 0);
  ippDelete(created);
  // Statuses up to this one count as success. A number that came with a higher one is dropped, so
  // it is not taken for a created job.
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) outcome.job = 0;
  if (outcome.job <= 0) {
    outcome.job = 0;
    // Tested before the server's error, since a wait stopped by KeepWaiting also shows up as a
    // failed request. There is no job number yet, so nothing is cancelled.
    if (watch.cancelled || watch.timedOut) return givenUp(outcome);
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      outcome.kind = SpoolOutcome::kNotAQueue;
      outcome.why = ServerError();
      return outcome;
    }
    outcome.why = ServerError();
    return outcome;
  }
  // From here on the server holds a job, so each unsuccessful return goes through this. For a
  // plain failure `why` must be set beforehand; for a give-up it is written here.
  auto abandon = [&](bool given) {
    CancelHeldJob(request.queue, outcome.job);
    if (given) return givenUp(outcome);
    outcome.kind = SpoolOutcome::kFailed;
    return outcome;
  };

  const int fd = ::open(request.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.why = "il file della stampa non si pu\xC3\xB2 leggere";
    return abandon(false);
  }
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } fileCloser{fd};
  watch.quietSince = Clock::now();
  if (cupsStartDocument(http, request.queue.c_str(), outcome.job, request.title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    if (watch.cancelled || watch.timedOut) return abandon(true);
    outcome.why = ServerError();
    return abandon(false);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      outcome.why = "il file della stampa non si pu\xC3\xB2 leggere";
      // Ends the document that was begun; the job is still held, so the part already sent does not
      // print.
      cupsFinishDocument(http, request.queue.c_str());
      return abandon(false);
    }
    if (n == 0) break;
    // Restarted for each block, so a long file may take longer than silenceSeconds as long as the
    // server keeps accepting data. A file of 150000 bytes goes as 65536, 65536 and 18928.
    watch.quietSince = Clock::now();
    // KeepWaiting runs only when the connection stalls, so during a smooth transfer this is where
    // a give-up is noticed.
    if (giveUp.load()) {
      watch.cancelled = true;
      return abandon(true);
    }
    if (cupsWriteRequestData(http, buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
      if (watch.cancelled || watch.timedOut) return abandon(true);
      outcome.why = ServerError();
      return abandon(false);
    }
  }
  watch.quietSince = Clock::now();
  if (cupsFinishDocument(http, request.queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    if (watch.cancelled || watch.timedOut) return abandon(true);
    outcome.why = ServerError();
    return abandon(false);
  }
  // The last moment to give up: once released the job prints.
  if (giveUp.load()) {
    watch.cancelled = true;
    return abandon(true);
  }
  // The buffer now takes the address of the job, which the release names in place of the printer.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                   outcome.job);
  ipp_t* release = ippNewRequest(IPP_OP_RELEASE_JOB);
  ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  watch.quietSince = Clock::now();
  ippDelete(cupsDoRequest(http, release, "/jobs/"));
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    if (watch.cancelled || watch.timedOut) return abandon(true);
    outcome.why = ServerError();
    return abandon(false);
  }
  outcome.kind = SpoolOutcome::kPrinted;
  return outcome;
}

}  // namespace cv
