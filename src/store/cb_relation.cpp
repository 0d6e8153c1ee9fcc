#include "store/cb_relation.h"

namespace cv {

bool CRelation::Init(CCBFile* master, const std::string& query, const std::string& sort, bool forward) {
  Free();
  forward_ = forward;
  if (master == nullptr || master->table() == nullptr) return false;
  int rc = 0;
  relation_ = xbase::Relation::Create(*master->table(), query, sort, &rc);
  if (!relation_) {
    if (master->engine()) master->engine()->ClearError();
    return false;
  }
  master_ = master;
  active_ = true;
  return true;
}

bool CRelation::Live() const { return !master_->table()->Deleted(); }

bool CRelation::Top(int load) {
  if (!active_) return false;
  const int rc = forward_ ? relation_->Top() : relation_->Bottom();
  if (rc != 0) return false;
  if (!Live()) return Skip(load);
  if (load != 0) master_->Exchange(1);
  return true;
}

bool CRelation::Skip(int load) {
  if (!active_) return false;
  do {
    if (relation_->Skip(forward_ ? 1 : -1) != 0) return false;
  } while (!Live());
  if (load != 0) master_->Exchange(1);
  return true;
}

void CRelation::Free() {
  relation_.reset();
  active_ = false;
  master_ = nullptr;
}

}  // namespace cv
