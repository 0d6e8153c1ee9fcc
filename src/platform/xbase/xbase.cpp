#include "platform/xbase/xbase.h"

#include <algorithm>

#include "platform/xbase/dbf.h"

namespace cv::xbase {

const char* ErrorText(int code) {
  switch (code) {
    case kOk: return "no error";
    case kErrCreate: return "cannot create file";
    case kErrOpen: return "cannot open file";
    case kErrRead: return "read error";
    case kErrWrite: return "write error";
    case kErrClose: return "close error";
    case kErrLocked: return "file in use by another opener";
    case kErrReadOnly: return "table opened read-only";
    case kErrData: return "data file corrupt";
    case kErrRecordCount: return "record count disagrees with file length";
    case kErrMemoFile: return "memo file missing or corrupt";
    case kErrMemo: return "memo block outside the memo file";
    case kErrFieldName: return "unknown field";
    case kErrFieldIndex: return "field position out of range";
    case kErrFieldType: return "wrong field type";
    case kErrFieldSpec: return "invalid field list";
    case kErrRecordNumber: return "record number out of range";
    case kErrNoRecord: return "no current record";
    case kErrExprSyntax: return "expression syntax error";
    case kErrExprType: return "expression type mismatch";
    case kErrExprField: return "unknown field in expression";
    case kErrExprFunction: return "unknown function in expression";
    case kErrIndex: return "index error";
    case kErrUnique: return "duplicate key on a unique tag";
    case kErrIndexCorrupt: return "index file corrupt";
    case kErrIndexForeign: return "not a compound index of a known kind";
    case kErrNoTag: return "no such tag";
    case kErrIndexInterrupted: return "index update was interrupted";
    case kErrNoIndexSupport: return "no index module installed";
    case kErrMemory: return "out of memory";
    case kErrInternal: return "internal engine error";
    case kErrStructure: return "file structure inconsistent";
    default: return "";
  }
}

Engine::Engine() = default;

Engine::~Engine() { CloseAll(); }

void Engine::SetErrorRoutine(ErrorRoutine routine) { routine_ = std::move(routine); }

void Engine::SetIndexHooks(IndexHooks hooks) { hooks_ = std::move(hooks); }

int Engine::Report(int code, long extra, const std::string& text, bool is_open_failure) {
  error_ = code;
  error2_ = extra;
  if (is_open_failure && !settings_.report_open_errors) return code;
  if (routine_) return routine_(*this, code, extra, text);
  return code;
}

int Engine::CloseAll() {
  std::vector<Table*> tables;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tables = tables_;
  }
  int first = 0;
  for (Table* t : tables) {
    const int rc = t->Close();
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}

int Engine::OpenTableCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(tables_.size());
}

void Engine::Register(Table* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  tables_.push_back(table);
}

void Engine::Unregister(Table* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

}  // namespace cv::xbase
