// Fuzz target: a table and its memo file from one input, opened, walked and read.
// Input: 4 bytes little-endian length n, n bytes of .dbf, the rest is the .fpt. The
// target opens the pair with and without the repair tolerance, reads every field and
// memo of every record, evaluates expressions over the records, and compiles the
// input's last bytes as an expression.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/folders.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/expr.h"

using namespace cv::xbase;

namespace {

void WriteAll(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (n > 0) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

void Walk(Engine& engine, const std::string& base, const std::string& expr_text) {
  OpenOptions ro;
  ro.read_only = true;
  auto t = Table::Open(engine, base, ro);
  if (!t) return;
  std::string memo;
  std::unique_ptr<Expr> exprs[3];
  for (int i = 0; i < t->FieldCount() && i < 3; ++i) exprs[i] = Expr::Compile(*t, t->Field(i).name);
  auto custom = Expr::Compile(*t, expr_text);
  long seen = 0;
  for (t->Top(); !t->Eof() && seen < 2000; t->Skip(), ++seen) {
    for (int i = 0; i < t->FieldCount(); ++i) {
      const FieldInfo& f = t->Field(i);
      (void)t->FieldRaw(i);
      (void)t->FieldDouble(i);
      int y, m, d;
      (void)t->FieldDate(i, y, m, d);
      if (f.IsMemo()) t->ReadMemo(i, memo);
    }
    for (auto& e : exprs) {
      if (e) {
        uint8_t key[512];
        if (e->KeyLength() <= static_cast<int>(sizeof key)) e->MakeKey(t->Record(), key);
      }
    }
    if (custom) custom->Evaluate(t->Record());
  }
  t->Go(t->RecordCount());
  t->Go(t->RecordCount() + 1);
  t->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = cv::PrivateTempFolder() + "xbase-fuzz-" + std::to_string(getpid());
  if (size < 4) return 0;
  size_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
  if (n > size - 4) n = size - 4;
  WriteAll(base + ".dbf", data + 4, n);
  WriteAll(base + ".fpt", data + 4 + n, size - 4 - n);
  const size_t tail = std::min<size_t>(size - 4, 60);
  const std::string expr_text(reinterpret_cast<const char*>(data + size - tail), tail);
  Engine engine;
  Walk(engine, base, expr_text);
  engine.settings().accept_bad_record_count = true;
  Walk(engine, base, expr_text);
  return 0;
}
