#include "store/cb_tables.h"

#include <cstdio>

#include "platform/string_table.h"
#include "store/clock.h"

namespace cv {

std::string CCBQuery::s_path, CCBQueryString::s_path, CCBView::s_path, CCBQViews::s_path, CCBPaper::s_path,
    CCBSection::s_path, CCBUrls::s_path, CCBRss::s_path;

namespace {

const FieldSpec kQueryFields[] = {
    {"ID", 'N', 10},  {"NOME", 'C', 240}, {"AND", 'C', 240},    {"NOT", 'C', 240},  {"VDATE", 'N', 1},
    {"DATE", 'D', 8}, {"STATUS", 'N', 6}, {"RESULT", 'M', 10}, {"FLAGS", 'N', 10}, {"NUMR", 'N', 3},
};
const FieldSpec kQueryStrFields[] = {
    {"ID", 'N', 10},     {"AND1", 'C', 255}, {"AND2", 'C', 255}, {"AND3", 'C', 255}, {"AND4", 'C', 255},
    {"AND5", 'C', 255},  {"AND6", 'C', 255}, {"AND7", 'C', 255}, {"AND8", 'C', 255}, {"NOT1", 'C', 255},
    {"NOT2", 'C', 255},  {"NOT3", 'C', 255}, {"NOT4", 'C', 255}, {"NOT5", 'C', 255}, {"NOT6", 'C', 255},
    {"NOT7", 'C', 255},  {"NOT8", 'C', 255},
};
const FieldSpec kViewFields[] = {
    {"ID", 'N', 10},     {"NAME", 'C', 30},    {"ALL", 'N', 1},      {"TYPE1", 'N', 10},  {"TYPE2", 'N', 10},
    {"TYPE3", 'N', 10},  {"COMP1", 'N', 10},   {"COMP2", 'N', 10},   {"COMP3", 'N', 10},  {"VALUE1", 'C', 240},
    {"VALUE2", 'C', 240}, {"VALUE3", 'C', 240}, {"OP1", 'N', 10},    {"OP2", 'N', 10},
};
const FieldSpec kQViewFields[] = {{"ID", 'N', 10}, {"QID", 'N', 10}};
const FieldSpec kSectionFields[] = {{"ID", 'N', 10}, {"SECT", 'N', 4}};
const FieldSpec kPaperFields[] = {{"ID", 'N', 10}, {"PAPE", 'N', 6}};
const FieldSpec kUrlFields[] = {
    {"ID", 'N', 10},  {"TITLE", 'C', 240}, {"URL", 'C', 254}, {"SOURCE", 'C', 254},
    {"DATE", 'D', 8}, {"CATEG", 'N', 2},   {"CRC", 'N', 10},
};
const FieldSpec kRssFields[] = {
    {"ID", 'N', 10}, {"URL", 'M', 10}, {"DATE", 'D', 8}, {"CATEG", 'N', 2}, {"CRC", 'N', 10},
};

template <size_t N>
constexpr int Count(const FieldSpec (&)[N]) {
  return static_cast<int>(N);
}

std::string Num(long v) {
  char b[32];
  std::snprintf(b, sizeof b, "%ld", v);
  return b;
}
std::string UNum(uint32_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%u", v);
  return b;
}

// Binds every field of the FieldSpec table by name; false when one is missing.
bool BindAll(const CCBFile& w, const xbase::Table& t, int* slots) {
  const FieldSpec* specs = w.FieldSpecs();
  for (int i = 0; i < w.FieldCount(); ++i) {
    slots[i] = t.FieldIndex(std::string_view(specs[i].name));
    if (slots[i] < 0) return false;
  }
  return true;
}

bool AllDigits(const std::string& s, size_t n) {
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

void DefineIdTag(std::vector<xbase::TagSpec>& tags) { tags.push_back({"ID", "ID", "", false, false}); }

// ---- QUERIES ----

CCBQuery::CCBQuery() : CCBFile() {}
const FieldSpec* CCBQuery::FieldSpecs() const { return kQueryFields; }
int CCBQuery::FieldCount() const { return Count(kQueryFields); }
void CCBQuery::DefineTags(std::vector<xbase::TagSpec>& tags) const {
  tags.push_back({"ID", "ID", "", true, false});
  tags.push_back({"NOME", "NOME", "", true, false});
}
bool CCBQuery::BindFields(int armUniqueId) {
  if (!BindAll(*this, *table_, f_)) return false;
  if (armUniqueId != 0) ArmUnique("ID");
  return true;
}

bool CCBQuery::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  if (load != 0) {
    id = static_cast<int>(t.FieldLong(f_[0]));
    name = GetFieldRightTrimmed(t.FieldRaw(f_[1]));
    andText = GetFieldTrimmed(t.FieldRaw(f_[2]));
    notText = GetFieldTrimmed(t.FieldRaw(f_[3]));
    dateMode = static_cast<int>(t.FieldLong(f_[4]));
    int y = 0, m = 0, d = 0;
    const bool dated = t.FieldDate(f_[5], y, m, d) && y != 0;
    int hh = 0, mi = 0, ss = 0;
    if (AllDigits(notText, 6)) {
      hh = std::stoi(notText.substr(0, 2));
      mi = std::stoi(notText.substr(2, 2));
      ss = std::stoi(notText.substr(4, 2));
      notText.erase(0, 6);
    }
    if (dated) lastRun = static_cast<time_t>(FromLocalTime(y, m, d, hh, mi, ss));
    status = static_cast<int>(t.FieldLong(f_[6]));
    std::string memo;
    t.ReadMemo(f_[7], memo);
    result = GetFieldTrimmed(memo);
    flags = static_cast<int>(t.FieldLong(f_[8]));
    maximum = static_cast<int>(t.FieldLong(f_[9]));
    return true;
  }
  t.Assign(f_[0], Num(id));
  t.Assign(f_[6], Num(status));
  t.Assign(f_[4], Num(dateMode));
  t.Assign(f_[1], name);
  t.Assign(f_[2], andText);
  if (lastRun != 0) {
    t.Assign(f_[5], DateText(lastRun));
    std::tm tm{};
    localtime_r(&lastRun, &tm);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    t.Assign(f_[3], prefix + notText);
  } else {
    t.Assign(f_[3], "000000" + notText);
  }
  t.Assign(f_[7], result);
  t.Assign(f_[8], Num(flags));
  t.Assign(f_[9], Num(maximum));
  return true;
}

// ---- QUERYSTR ----

CCBQueryString::CCBQueryString() : CCBFile() {}
const FieldSpec* CCBQueryString::FieldSpecs() const { return kQueryStrFields; }
int CCBQueryString::FieldCount() const { return Count(kQueryStrFields); }
void CCBQueryString::DefineTags(std::vector<xbase::TagSpec>& tags) const {
  tags.push_back({"ID", "ID", "", true, false});
}
bool CCBQueryString::BindFields(int armUniqueId) {
  if (!BindAll(*this, *table_, f_)) return false;
  if (armUniqueId != 0) ArmUnique("ID");
  return true;
}

bool CCBQueryString::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  if (load != 0) {
    id = static_cast<int>(t.FieldLong(f_[0]));
    andText.clear();
    notText.clear();
    for (int i = 0; i < kPieces; ++i) {
      andText += GetFieldRightTrimmed(t.FieldRaw(f_[1 + i]));
      notText += GetFieldRightTrimmed(t.FieldRaw(f_[1 + kPieces + i]));
    }
    return true;
  }
  t.Assign(f_[0], Num(id));
  const std::string* texts[2] = {&andText, &notText};
  for (int k = 0; k < 2; ++k) {
    const std::string& s = *texts[k];
    for (int i = 0; i < kPieces; ++i) {
      const size_t at = static_cast<size_t>(i) * kPieceLength;
      t.Assign(f_[1 + k * kPieces + i], at < s.size() ? std::string_view(s).substr(at, kPieceLength) : "");
    }
  }
  return true;
}

// ---- VIEWS ----

CCBView::CCBView() : CCBFile() {}
const FieldSpec* CCBView::FieldSpecs() const { return kViewFields; }
int CCBView::FieldCount() const { return Count(kViewFields); }
void CCBView::DefineTags(std::vector<xbase::TagSpec>& tags) const {
  tags.push_back({"ID", "ID", "", true, false});
  tags.push_back({"NAME", "NAME", "", false, false});
}
bool CCBView::BindFields(int armUniqueId) {
  if (!BindAll(*this, *table_, f_)) return false;
  if (armUniqueId != 0) ArmUnique("ID");
  return true;
}

bool CCBView::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  if (load != 0) {
    id = static_cast<int>(t.FieldLong(f_[0]));
    name = GetFieldTrimmed(t.FieldRaw(f_[1]));
    all = static_cast<int>(t.FieldLong(f_[2]));
    for (int i = 0; i < 3; ++i) {
      type[i] = static_cast<int>(t.FieldLong(f_[3 + i]));
      comp[i] = static_cast<int>(t.FieldLong(f_[6 + i]));
      value[i] = GetFieldTrimmed(t.FieldRaw(f_[9 + i]));
    }
    op[0] = static_cast<int>(t.FieldLong(f_[12]));
    op[1] = static_cast<int>(t.FieldLong(f_[13]));
    return true;
  }
  t.Assign(f_[0], Num(id));
  t.Assign(f_[1], name);
  t.Assign(f_[2], Num(all));
  for (int i = 0; i < 3; ++i) {
    t.Assign(f_[3 + i], Num(type[i]));
    t.Assign(f_[6 + i], Num(comp[i]));
    t.Assign(f_[9 + i], value[i]);
  }
  t.Assign(f_[12], Num(op[0]));
  t.Assign(f_[13], Num(op[1]));
  return true;
}

bool CCBView::Create() {
  if (!CCBFile::Create()) return false;
  if (!Open(0)) return false;
  struct Builtin {
    int id, text, all, type1, comp1;
  };
  // Names begin with four to one blanks so that the NAME tag lists them first, in order.
  static const Builtin kBuiltins[] = {{0, 2, 1, 2, 0}, {1, 3, 1, 2, 1}, {2, 4, 1, 3, 0}, {3, 5, 1, 4, 0}};
  bool ok = true;
  for (const Builtin& b : kBuiltins) {
    if (!AddNew()) {
      ok = false;
      break;
    }
    id = b.id;
    name = LoadResString(b.text);
    all = b.all;
    type[0] = b.type1;
    type[1] = type[2] = 0;
    comp[0] = b.comp1;
    comp[1] = comp[2] = 0;
    value[0] = value[1] = value[2] = "";
    op[0] = op[1] = 0;
    ok = Update() && ok;
  }
  Close();
  return ok;
}

// ---- QVIEWS ----

CCBQViews::CCBQViews() : CCBFile() {}
const FieldSpec* CCBQViews::FieldSpecs() const { return kQViewFields; }
int CCBQViews::FieldCount() const { return Count(kQViewFields); }
bool CCBQViews::BindFields(int) { return BindAll(*this, *table_, f_); }
bool CCBQViews::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  if (load != 0) {
    viewId = static_cast<int>(table_->FieldLong(f_[0]));
    queryId = static_cast<int>(table_->FieldLong(f_[1]));
  } else {
    table_->Assign(f_[0], Num(viewId));
    table_->Assign(f_[1], Num(queryId));
  }
  return true;
}

// ---- PAPERS and SECTIONS ----

bool CCBIdCode::BindFields(int) { return BindAll(*this, *table_, f_); }
bool CCBIdCode::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  if (load != 0) {
    id = static_cast<int>(table_->FieldLong(f_[0]));
    code = static_cast<int>(table_->FieldLong(f_[1]));
  } else {
    table_->Assign(f_[0], Num(id));
    table_->Assign(f_[1], Num(code));
  }
  return true;
}

CCBPaper::CCBPaper() : CCBIdCode() {}
const FieldSpec* CCBPaper::FieldSpecs() const { return kPaperFields; }
int CCBPaper::FieldCount() const { return Count(kPaperFields); }
void CCBPaper::DefineTags(std::vector<xbase::TagSpec>& tags) const {
  DefineIdTag(tags);
  tags.push_back({"PAPE", "PAPE", "", false, false});
}

CCBSection::CCBSection() : CCBIdCode() {}
const FieldSpec* CCBSection::FieldSpecs() const { return kSectionFields; }
int CCBSection::FieldCount() const { return Count(kSectionFields); }

// ---- URLS ----

CCBUrls::CCBUrls() : CCBFile() {}
const FieldSpec* CCBUrls::FieldSpecs() const { return kUrlFields; }
int CCBUrls::FieldCount() const { return Count(kUrlFields); }
bool CCBUrls::BindFields(int) { return BindAll(*this, *table_, f_); }
bool CCBUrls::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  if (load != 0) {
    id = static_cast<int>(t.FieldLong(f_[0]));
    title = GetFieldTrimmed(t.FieldRaw(f_[1]));
    url = GetFieldTrimmed(t.FieldRaw(f_[2]));
    source = GetFieldTrimmed(t.FieldRaw(f_[3]));
    ReadDateField(t.FieldRaw(f_[4]), 1970, &date);
    category = static_cast<int>(t.FieldLong(f_[5]));
    crc = static_cast<uint32_t>(t.FieldLong(f_[6]));
    return true;
  }
  t.Assign(f_[0], Num(id));
  t.Assign(f_[1], title);
  t.Assign(f_[2], url);
  t.Assign(f_[3], source);
  if (date != 0) t.Assign(f_[4], DateText(date));
  t.Assign(f_[5], Num(category));
  t.Assign(f_[6], UNum(crc));
  return true;
}

// ---- RSS ----

CCBRss::CCBRss() : CCBFile() {}
const FieldSpec* CCBRss::FieldSpecs() const { return kRssFields; }
int CCBRss::FieldCount() const { return Count(kRssFields); }
bool CCBRss::BindFields(int) { return BindAll(*this, *table_, f_); }
bool CCBRss::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  if (load != 0) {
    id = static_cast<int>(t.FieldLong(f_[0]));
    std::string memo;
    if (t.ReadMemo(f_[1], memo) == 0 && !memo.empty()) url = memo.substr(0, memo.find('\0'));
    ReadDateField(t.FieldRaw(f_[2]), 1970, &date);
    category = static_cast<int>(t.FieldLong(f_[3]));
    crc = static_cast<uint32_t>(t.FieldLong(f_[4]));
    return true;
  }
  t.Assign(f_[0], Num(id));
  t.WriteMemo(f_[1], url);
  if (date != 0) t.Assign(f_[2], DateText(date));
  t.Assign(f_[3], Num(category));
  t.Assign(f_[4], UNum(crc));
  return true;
}

}  // namespace cv
