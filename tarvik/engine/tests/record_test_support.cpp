/*
 * Gives the record tests their fixtures: a language library loaded before the first test and
 * dropped after the last, and helpers that wrap plain values in variants for a record. SetNumber,
 * SetText and SetBytes pass code and index to SetField separately, while StoreText and StoreNumber
 * fold the index into the code and assert success. SerializeRecord and LoadRecord run the same
 * Serialize method over an in-memory file, one storing and one loading.
 */
#include "record_test_support.h"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "field_codes.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace tarvik::testing {

namespace {

// Puts the English library into the resource chain for the whole test program.
class EnglishLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    english_ = std::make_unique<vlmtest::EnglishLibrary>();
    ASSERT_TRUE(english_->ok()) << "libnls_en.so is not built";
  }
  void TearDown() override { english_.reset(); }

 private:
  std::unique_ptr<vlmtest::EnglishLibrary> english_;
};

// GoogleTest owns the environment and deletes it, so nothing here may free it. The pointer exists
// so that registration runs during static initialisation, before the tests start.
[[maybe_unused]] ::testing::Environment* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishLibrary);

}  // namespace

std::string EnglishString(unsigned id) {
  std::ifstream in(vlmtest::SourceDir() / "nls/en/strings.txt");
  // The tab is part of the key, so that id 55 does not match the line of id 5550.
  const std::string key = std::to_string(id) + "\t";
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

void PutStr(Bytes& b, const std::string& s) {
  // One length byte, then the characters without a terminator: "abc" becomes 3, 'a', 'b', 'c'.
  b.push_back(static_cast<std::uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

Read GetValue(CCatalogRecord& record, std::uint32_t code, int index, std::uint32_t flags) {
  Read r;
  plat::VARIANT v;
  plat::VariantInit(&v);
  r.hr = record.GetFieldValue(code, index, &v, flags);
  r.value.Attach(&v);
  return r;
}

HRESULT SetNumber(CCatalogRecord& record, std::uint32_t code, int index, std::int32_t value) {
  plat::Variant v(static_cast<plat::LONG>(value));
  return record.SetField(code, index, &v);
}
HRESULT SetText(CCatalogRecord& record, std::uint32_t code, int index, const std::string& value) {
  plat::Variant v{std::string_view(value)};
  return record.SetField(code, index, &v);
}
HRESULT SetBytes(CCatalogRecord& record, std::uint32_t code, int index, const Bytes& value) {
  plat::Variant v{std::span<const plat::BYTE>(value)};
  return record.SetField(code, index, &v);
}
void StoreText(CCatalogRecord& record, std::uint32_t code, int index, const std::string& value) {
  plat::Variant v{std::string_view(value)};
  // ASSERT_EQ returns from this helper only; the calling test runs on after a failure.
  ASSERT_EQ(record.SetFieldValue(ExtendFieldCode(code, index), v), S_OK);
}
void StoreNumber(CCatalogRecord& record, std::uint32_t code, int index, std::int32_t value) {
  plat::Variant v(static_cast<plat::LONG>(value));
  ASSERT_EQ(record.SetFieldValue(ExtendFieldCode(code, index), v), S_OK);
}

Bytes SerializeRecord(CCatalogRecord& record) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  record.Serialize(ar);
  return Bytes(file.Bytes().begin(), file.Bytes().end());
}

void LoadRecord(CCatalogRecord& record, const Bytes& bytes) {
  plat::MemoryFile file{std::span<const std::uint8_t>(bytes)};
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  record.Serialize(ar);
}

}  // namespace tarvik::testing
