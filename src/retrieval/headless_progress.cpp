/*
 * Passes each progress call on to one ProgressContent under a single mutex, so that updates and
 * snapshots from different threads do not mix. The two caption calls also send a line to the log,
 * after the mutex is released. The end code starts at -1 and is overwritten by RunDone or
 * ReloadDone; a reader learns of the end by asking Ended and takes the whole state with Content.
 */
#include "retrieval/headless_progress.h"

#include "platform/log.h"

namespace cv {

HeadlessProgress::HeadlessProgress(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

void HeadlessProgress::Log(const std::string& line) {
  // The step lines have line breaks; the log takes one line.
  std::string text = line;
  // Each break byte becomes one space, so "a\r\nb" is logged with two spaces between the letters.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (log_) {
    log_(text);
  } else {
    LogLine(text);
  }
}

void HeadlessProgress::AddRow(const std::string& url, const std::string& source, const std::string& title) {
  std::lock_guard<std::mutex> hold(lock_);
  content_.AddRow(url, source, title);
}

void HeadlessProgress::SetRowState(const std::string& url, const std::string& state) {
  std::lock_guard<std::mutex> hold(lock_);
  content_.SetRowState(url, state);
}

void HeadlessProgress::SetProgressRange(int jobs) {
  std::lock_guard<std::mutex> hold(lock_);
  content_.SetProgressRange(jobs);
}

void HeadlessProgress::SetProgressPos(int position) {
  std::lock_guard<std::mutex> hold(lock_);
  content_.SetProgressPos(position);
}

int HeadlessProgress::ReviewIndex() {
  std::lock_guard<std::mutex> hold(lock_);
  return content_.ReviewIndex();
}

int HeadlessProgress::JobCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return content_.JobCount();
}

void HeadlessProgress::SetCaption(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    content_.SetCaption(text);
  }
  // Logged outside the lock: a log function that asks for Content() would otherwise wait for a
  // mutex its own thread holds.
  Log(text);
}

void HeadlessProgress::SetReviewCount(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  content_.SetReviewCount(count);
}

void HeadlessProgress::SetReviewCaption(int index, const std::string& name) {
  std::string caption;
  {
    std::lock_guard<std::mutex> hold(lock_);
    content_.SetReviewCaption(index, name);
    // The content composes the caption, and it is read back under the same lock so that another
    // thread's caption cannot be logged instead.
    caption = content_.Caption();
  }
  // An empty name still changes the content but leaves no line in the log.
  if (!name.empty()) Log(caption);
}

void HeadlessProgress::DeleteAllRows() {
  std::lock_guard<std::mutex> hold(lock_);
  content_.DeleteAllRows();
}

void HeadlessProgress::RunDone(int code) {
  // How the run ended is said once, by the last line of the run's cycle (after its
  // follow-ups and the time of the run are written), not here.
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = code;
}

void HeadlessProgress::ReloadDone() {
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = -2;
}

ProgressContent HeadlessProgress::Content() const {
  std::lock_guard<std::mutex> hold(lock_);
  return content_;
}

int HeadlessProgress::Ended() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_;
}

}  // namespace cv
