// The web engine's processes that draw pages for this program: which children of the
// program they are, which of them belongs to which view, and what one of them uses
// (processor time and resident memory), each read from /proc for that process alone.
//
// The engine starts the process of a view's page at once, inside the call that hands
// it the page (a view's first page, or the first one after its process ended): the
// child that appears during that call is that view's, as long as no other view holds
// it. User-interface thread only (the views are made and fed there).
#pragma once
#include <sys/types.h>

#include <functional>
#include <vector>

namespace cv {

// The name the kernel gives the engine's page-drawing processes (their first 15
// characters).
inline constexpr const char* kPageProcessName = "WebKitWebProces";

// The children of this process named `name`, read from the children lists of this
// process's own threads (no other process is looked at but those children).
std::vector<pid_t> ChildProcessesNamed(const char* name);

// What one process has used so far: processor time (user and system, all its
// threads) and resident memory. Not alive: the process is gone, or has ended and
// waits to be reaped.
struct ProcessUse {
  bool alive = false;
  long cpuMs = 0;
  long residentKb = 0;
};
ProcessUse ReadProcessUse(pid_t pid);

// The page process of one view. Before a call that may make the engine start one,
// Before() notes the page processes there are; after it, Claim() takes the one that
// appeared meanwhile, unless another view holds it.
class PageProcess {
 public:
  // The page processes there are now (ChildProcessesNamed of kPageProcessName); tests
  // give their own.
  using Lister = std::function<std::vector<pid_t>()>;
  explicit PageProcess(Lister children = {});
  ~PageProcess();
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;

  std::vector<pid_t> Before() const { return children_(); }
  void Claim(const std::vector<pid_t>& before);
  // The view's process, 0 when none is known.
  pid_t Current() const { return pid_; }
  // The view's process has ended (or is being ended): the view holds it no more.
  void Forget() { pid_ = 0; }

 private:
  bool HeldByOther(pid_t pid) const;
  Lister children_;
  pid_t pid_ = 0;
};

}  // namespace cv
