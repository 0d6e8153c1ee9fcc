// A filtered walk over one table: the records of a wrapper's open table that satisfy
// an xBase query, in the order of a sort expression (empty: the engine's order),
// forward or backward, passing over deleted records and optionally loading each record
// into the wrapper's members. Built on the engine's relations.
//
// Protocol: open the master wrapper; Init; Top; Skip until false; Free; close. Every
// successful Top or Skip stands on a live record, so counting the calls after Top,
// the last (false) one included, counts the live matches.
#pragma once
#include <memory>
#include <string>

#include "platform/xbase/relation.h"
#include "store/cb_file.h"

namespace cv {

class CRelation {
 public:
  CRelation() = default;
  virtual ~CRelation() { Free(); }
  CRelation(const CRelation&) = delete;
  CRelation& operator=(const CRelation&) = delete;

  // False (with the master's engine error cleared) when the table is not open or the
  // query or sort does not compile.
  bool Init(CCBFile* master, const std::string& query, const std::string& sort = "", bool forward = true);
  bool Top(int load);
  bool Skip(int load);
  void Free();
  bool active() const { return active_; }
  bool UsesIndex() const { return relation_ && relation_->UsesIndex(); }

 private:
  bool Live() const;

  std::unique_ptr<xbase::Relation> relation_;
  bool active_ = false;
  CCBFile* master_ = nullptr;
  bool forward_ = true;
};

}  // namespace cv
