// Dial-up status and the small text helper that dialogs share.
//
// The remote-access service whose phonebook entries the connection options list
// does not exist on this platform: CRas reports it as not installed, binds nothing,
// lists no entries and never reports an entry as connected, which is the program's
// path for a machine without the service.
#pragma once
#include <string>

namespace cv {

class CRas {
 public:
  CRas();
  ~CRas();
  CRas(const CRas&) = delete;
  CRas& operator=(const CRas&) = delete;

  // 1 installed, 0 not installed, -1 the check failed: always 0 here.
  static int IsRasInstalled();
  // Whether the remote-access library is bound (never here).
  bool IsBound() const { return bound_; }
  // The name of the phonebook entry with that index; false (and an empty name) when
  // the library is not bound or the index is out of range.
  bool RasEntryName(int index, std::string& name) const;
  // 1 when the entry of that index has a connection in the connected state, else 0.
  int IsRasEntryConnected(int index) const;

 private:
  bool bound_ = false;
};

// The program's one binding.
extern CRas rs;

// The string-table text `id` (at most 255 bytes) in the next of five rotating
// buffers, or null when there is no such text. Up to five results stay valid at once.
const char* LoadStringRotating(int id);

}  // namespace cv
