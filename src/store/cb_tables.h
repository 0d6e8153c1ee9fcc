// The small tables of the data folder and their wrappers: QUERIES (reviews), QUERYSTR
// (the rest of a review's word lists), VIEWS (saved filters), QVIEWS (reviews of a
// filter), SECTIONS and PAPERS (sections and sources of a review), URLS (items of
// monitored pages) and RSS (items seen in feeds). Fields, widths and tags are the
// on-disk format and must not change.
//
// Record exchanges: numbers are written with "%d" (checksums with "%u") and read back
// as integers; dates are written as the local "YYYYMMDD" only when the time is not 0
// and read back as local midnight only when the year is above the table's bound.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "store/cb_file.h"

namespace cv {


#define CV_TABLE_CLASS_PATH                                         \
 public:                                                            \
  static std::string s_path;                                        \
                                                                    \
 protected:                                                         \
  std::string& ClassPath() const override { return s_path; }       \
                                                                    \
 public:

class CCBQuery : public CCBFile {
  CV_TABLE_CLASS_PATH
  CCBQuery();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override;
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "QUERIES"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  std::string name, andText, notText;
  int dateMode = 0;
  int status = 0;
  time_t lastRun = 0;
  std::string result;
  int flags = 0;
  int maximum = 0;

 private:
  int f_[10] = {};
};

class CCBQueryString : public CCBFile {
  CV_TABLE_CLASS_PATH
  static constexpr int kPieces = 8;
  static constexpr int kPieceLength = 255;
  CCBQueryString();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override;
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "QUERYSTR"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  std::string andText, notText;

 private:
  int f_[17] = {};
};

class CCBView : public CCBFile {
  CV_TABLE_CLASS_PATH
  CCBView();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override;
  bool Create() override;  // also adds the four built-in filters
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "VIEWS"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  std::string name;
  int all = 0;
  int type[3] = {};
  int comp[3] = {};
  std::string value[3];
  int op[2] = {};

 private:
  int f_[15] = {};
};

// The tag "ID" alone, shared by QVIEWS, SECTIONS, URLS and RSS.
void DefineIdTag(std::vector<xbase::TagSpec>& tags);

class CCBQViews : public CCBFile {
  CV_TABLE_CLASS_PATH
  CCBQViews();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override { DefineIdTag(tags); }
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "QVIEWS"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int viewId = 0;
  int queryId = 0;

 private:
  int f_[2] = {};
};

// PAPERS and SECTIONS: a review id and a code, one record exchange for both.
class CCBIdCode : public CCBFile {
 public:
  using CCBFile::CCBFile;
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  int code = 0;

 private:
  int f_[2] = {};
};

class CCBPaper : public CCBIdCode {
  CV_TABLE_CLASS_PATH
  CCBPaper();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override;
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "PAPERS"; }
};

class CCBSection : public CCBIdCode {
  CV_TABLE_CLASS_PATH
  CCBSection();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override { DefineIdTag(tags); }
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "SECTIONS"; }
};

class CCBUrls : public CCBFile {
  CV_TABLE_CLASS_PATH
  CCBUrls();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override { DefineIdTag(tags); }
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "URLS"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  std::string title, url, source;
  int category = 0;
  time_t date = 0;
  uint32_t crc = 0;

 private:
  int f_[7] = {};
};

class CCBRss : public CCBFile {
  CV_TABLE_CLASS_PATH
  CCBRss();
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override { DefineIdTag(tags); }
  const FieldSpec* FieldSpecs() const override;
  int FieldCount() const override;
  std::string TableName() const override { return "RSS"; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;

  int id = 0;
  std::string url;
  time_t date = 0;
  int category = 0;
  uint32_t crc = 0;

 private:
  int f_[5] = {};
};

}  // namespace cv
