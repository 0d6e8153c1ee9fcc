// Helpers of the xBase engine's tests: scratch folders, raw file access, the oracle
// dump format (one line per field, one per record, values in hex) and the outside
// reader/writer scripts beside this file.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/dbf.h"

namespace cv::xbase::test {

// A fresh, empty folder for one test (trailing slash).
std::string ScratchDir(const std::string& name);

// The start of most tests: a fresh scratch folder named after the running test, and an
// engine with the default settings.
class EngineTest : public ::testing::Test {
 protected:
  static std::string TestFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ScratchDir(std::string(info->test_suite_name()) + "." + info->name());
  }
  const std::string dir = TestFolder();
  Engine e;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
void PatchFile(const std::string& path, uint64_t offset, std::string_view bytes);
uint64_t FileSizeOf(const std::string& path);

std::string Hex(std::string_view bytes);

// The table in the oracle scripts' line format (see tests/platform/xbase/oracle.py).
std::string Dump(Table& table);

// Runs a shell command; its standard output in *out; the exit status.
int Run(const std::string& command, std::string* out);

// "/usr/bin/python3 .../oracle.py" when python3 with dbf and dbfread is installed, else "".
std::string PythonOracle();
// "perl .../oracle.pl" when Perl's XBase module is installed, else "".
std::string PerlOracle();

// Fields of the article table (15 fields, record length 1532 with the flag byte).
std::vector<FieldDef> ArticleFields();

}  // namespace cv::xbase::test
