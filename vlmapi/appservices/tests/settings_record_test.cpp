// The settings and album-record accessors over real catalogs, the record reference, field-name
// codes and the fatal database error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "plat/com/error_info.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/error_text.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/write_fault.h"

using namespace vlmapi;
using plat::ComPtr;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogRecord;

namespace {

// A malloc'd block freed at the end of the scope.
struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeBlock>;

TEST(HashFieldName, GivesTheCodesOfTheFieldTables) {
  struct Case {
    const char* name;
    plat::DWORD code;
  } cases[] = {
      {"", 0},
      {"Artist", 0x9FEFA437},
      {"Title", 0x062B99E2},
      {"a", 97},
      {"ab", 97 * 33 + 98},
      // Bytes 0x80 and above count as negative numbers.
      {"\x80", 0xFFFFFF80},
      {"a\xFF", 97 * 33 - 1},
      {"\xC3\xA9", static_cast<plat::DWORD>(-61 * 33 - 87)},
      // Case is kept.
      {"artist", HashFieldName(std::string_view("artist"))},
  };
  for (const Case& c : cases) EXPECT_EQ(HashFieldName(c.name), c.code) << c.name;
  EXPECT_NE(HashFieldName("artist"), HashFieldName("Artist"));
  EXPECT_EQ(HashFieldName(static_cast<const char*>(nullptr)), 0u);
}

TEST(HashFieldName, WrapsAtThirtyTwoBits) {
  // 7 bytes of 'z' overflow 32 bits; the result is the low 32 bits of the exact sum.
  unsigned long long exact = 0;
  for (int i = 0; i < 7; ++i) exact = exact * 33 + 'z';
  EXPECT_EQ(HashFieldName("zzzzzzz"), static_cast<plat::DWORD>(exact & 0xFFFFFFFFu));
}

class SettingsRecordTest : public apitest::CatalogTest {
 protected:
  // The settings record as a fresh database object sees it.
  int StoredNamedInt(const char* name, int defaultValue) {
    auto db = OpenCatalog();
    CSettingsRecord settings(db.Get(), plat::TRUE);
    return settings.GetNamedInt(name, defaultValue);
  }
};

TEST_F(SettingsRecordTest, ValuesSurviveCloseAndAnotherDatabaseObject) {
  {
    auto db = NewCatalog();
    CSettingsRecord settings(db.Get(), plat::FALSE);
    settings.SetSettingInt("playback", "Volume", -12);
    settings.SetSettingString("General", "Owner", "Zoë Ärger");
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0x80};
    EXPECT_EQ(settings.SetSettingBinary("General", "Layout", sizeof bytes, bytes), plat::S_OK);
    settings.SetNamedInt("ReadyToImportMci", 2);
    settings.SetNamedString("PlayList", "a;b;c");
    EXPECT_EQ(settings.SetNamedBinary("CustomFieldSet2", 3, "xyz"), plat::S_OK);
    settings.Close();
  }
  auto db = OpenCatalog();
  CSettingsRecord settings(db.Get(), plat::TRUE);
  std::string text;
  EXPECT_EQ(settings.GetSettingInt("playback", "Volume", 0), -12);
  EXPECT_EQ(settings.GetSettingString(&text, "General", "Owner", "default"), "Zoë Ärger");
  plat::UINT length = 0;
  void* raw = nullptr;
  EXPECT_EQ(settings.GetSettingBinary("General", "Layout", &length, &raw), plat::S_OK);
  Block bytes(raw);
  ASSERT_EQ(length, 5u);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::memcmp(raw, "\x00\x01\x02\xFF\x80", 5), 0);
  EXPECT_EQ(settings.GetNamedInt("ReadyToImportMci", 0), 2);
  EXPECT_EQ(settings.GetNamedString(&text, "PlayList", nullptr), "a;b;c");
  EXPECT_EQ(settings.GetNamedBinary("CustomFieldSet2", &length, &raw), plat::S_OK);
  Block named(raw);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);
}

TEST_F(SettingsRecordTest, SectionAndKeyAddressTheJoinedName) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  settings.SetSettingInt("db_opts", "sync_live_updates", 1);
  EXPECT_EQ(settings.GetNamedInt("db_opts\\sync_live_updates", 0), 1);
  EXPECT_EQ(settings.GetFieldInt(HashFieldName("db_opts\\sync_live_updates"), 0, 0), 1);
  settings.SetNamedString("internet2\\http_proxy_address", "proxy.lan");
  std::string text;
  EXPECT_EQ(settings.GetSettingString(&text, "internet2", "http_proxy_address", ""), "proxy.lan");
  // A null section joins as an empty one.
  settings.SetSettingInt(nullptr, "Loose", 9);
  EXPECT_EQ(settings.GetNamedInt("\\Loose", 0), 9);
}

TEST_F(SettingsRecordTest, ReadsConvertOrFallBackToTheDefault) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  settings.SetNamedString("number text", " 42 ");
  settings.SetNamedString("word text", "forty-two");
  settings.SetNamedInt("integer", 7);
  settings.SetNamedBinary("bytes", 2, "ab");
  std::string text;
  struct IntCase {
    const char* name;
    int expected;
  } ints[] = {
      {"number text", 42}, {"word text", -5}, {"integer", 7}, {"bytes", -5}, {"never written", -5},
  };
  for (const IntCase& c : ints) EXPECT_EQ(settings.GetNamedInt(c.name, -5), c.expected) << c.name;
  struct TextCase {
    const char* name;
    const char* defaultText;
    std::string expected;
  } texts[] = {
      {"integer", "d", "7"},
      {"word text", "d", "forty-two"},
      {"bytes", "d", "d"},
      {"never written", "d", "d"},
      {"never written", nullptr, ""},
  };
  for (const TextCase& c : texts) {
    text = "stale";
    EXPECT_EQ(settings.GetNamedString(&text, c.name, c.defaultText), c.expected) << c.name;
  }
  // A value that is not bytes reads as no bytes.
  plat::UINT length = 99;
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(settings.GetNamedBinary("integer", &length, &raw), plat::S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(SettingsRecordTest, EmptyByteWritesAreRefusedAndKeepTheStoredValue) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  ASSERT_EQ(settings.SetNamedBinary("blob", 4, "keep"), plat::S_OK);
  EXPECT_EQ(settings.SetNamedBinary("blob", 0, "gone"), plat::E_INVALIDARG);
  EXPECT_EQ(settings.SetNamedBinary("blob", -3, "gone"), plat::E_INVALIDARG);
  EXPECT_EQ(settings.SetSettingBinary("sec", "blob", 0, nullptr), plat::E_INVALIDARG);
  plat::UINT length = 0;
  void* raw = nullptr;
  settings.GetNamedBinary("blob", &length, &raw);
  Block kept(raw);
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::memcmp(raw, "keep", 4), 0);
  // Nothing stored reads as length 0 and no block.
  EXPECT_EQ(settings.GetSettingBinary("sec", "blob", &length, &raw), plat::S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(SettingsRecordTest, OverlongJoinedNamesAreRefusedNotCut) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  const std::string section(1000, 's');
  const std::string fits(1023 - 1001, 'k');  // section + '\' + key = 1023 characters
  const std::string tooLong(fits + "x");
  settings.SetSettingInt(section.c_str(), fits.c_str(), 11);
  EXPECT_EQ(settings.GetSettingInt(section.c_str(), fits.c_str(), 0), 11);
  EXPECT_EQ(settings.GetNamedInt((section + "\\" + fits).c_str(), 0), 11);

  vlmtest::LogCapture log("vlm.api");
  settings.SetSettingInt(section.c_str(), tooLong.c_str(), 12);
  settings.SetSettingString(section.c_str(), tooLong.c_str(), "t");
  const unsigned char one = 1;
  EXPECT_EQ(settings.SetSettingBinary(section.c_str(), tooLong.c_str(), 1, &one), plat::E_INVALIDARG);
  EXPECT_TRUE(log.Said("too long"));
  // Nothing was written under the full name, nor under a name cut to 1023 characters.
  EXPECT_EQ(settings.GetNamedInt((section + "\\" + tooLong).c_str(), -1), -1);
  EXPECT_EQ(settings.GetSettingInt(section.c_str(), fits.c_str(), 0), 11);
  std::string text;
  EXPECT_EQ(settings.GetSettingString(&text, section.c_str(), tooLong.c_str(), "dflt"), "dflt");
  EXPECT_EQ(settings.GetSettingInt(section.c_str(), tooLong.c_str(), -2), -2);
}

TEST_F(SettingsRecordTest, ReadOnlyAccessorWritesIntoTheRecordButNeverSaves) {
  auto db = NewCatalog();
  {
    CSettingsRecord settings(db.Get(), plat::TRUE);
    settings.SetNamedInt("Scratch", 5);
    EXPECT_EQ(settings.GetNamedInt("Scratch", 0), 5) << "the open record holds the value";
    settings.Close();
    EXPECT_EQ(settings.GetNamedInt("Scratch", 0), 0) << "reopened from the file, which never got it";
    settings.SetNamedInt("Scratch", 6);
  }  // destroyed with the record open: still not saved
  EXPECT_EQ(StoredNamedInt("Scratch", -1), -1);
  {
    CSettingsRecord settings(db.Get(), plat::FALSE);
    settings.SetNamedInt("Scratch", 7);
  }  // the destructor's Close saves a writable accessor
  EXPECT_EQ(StoredNamedInt("Scratch", -1), 7);
}

TEST_F(SettingsRecordTest, RecordOpensAtFirstUseAndAgainAfterClose) {
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  EXPECT_FALSE(settings.HasOpenRecord());
  EXPECT_EQ(settings.GetDatabase(plat::FALSE), db.Get());
  EXPECT_FALSE(settings.HasOpenRecord()) << "GetDatabase opens nothing";
  ICatalogRecord* record = settings.GetRecord(plat::TRUE);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(settings.HasOpenRecord());
  ComPtr<ICatalogRecord> held;
  held.Attach(record);  // the extra reference is ours
  settings.Close();
  EXPECT_FALSE(settings.HasOpenRecord());
  settings.GetNamedInt("x", 0);
  EXPECT_TRUE(settings.HasOpenRecord());
  EXPECT_NE(settings.GetRecord(plat::FALSE), held.Get()) << "a new record object after Close";
}

// ---- Another program's settings ----

// <catalog> (<name> <value>)...: another program stores settings by their whole names (a value of
// digits as a number, any other as text) and saves them.
VLMTEST_CHILD_ROLE(settings_other_writer) {
  ComPtr<ICatalogDatabase> db;
  if (plat::FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db)) ||
      plat::FAILED(db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE)))
    return 2;
  CRecordRef ref;
  if (db->GetRecord(kSettingsRecordKind, 0, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 3;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string& value = args[i + 1];
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
      ref.SetInt(HashFieldName(args[i]), 0, std::stoi(value));
    else
      ref.SetText(HashFieldName(args[i]), 0, value.c_str());
  }
  return ref.record->Save() == plat::S_OK ? 0 : 4;
}

class SettingsOtherWriterTest : public SettingsRecordTest {
 protected:
  void OtherProgram(const std::vector<std::string>& settings) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), settings.begin(), settings.end());
    auto child = vlmtest::ChildProcess::SpawnRole("settings_other_writer", args);
    ASSERT_EQ(child.Wait(), 0) << child.output();
  }
  // A setting as a fresh reader of the file sees it, as text ("<none>" when it is not stored;
  // "<bytes>" and the bytes for a byte value).
  std::string Stored(const char* name) {
    auto db = OpenCatalog();
    CSettingsRecord settings(db.Get(), plat::TRUE);
    plat::UINT length = 0;
    void* raw = nullptr;
    settings.GetNamedBinary(name, &length, &raw);
    Block bytes(raw);
    if (raw) return "<bytes>" + std::string(static_cast<const char*>(raw), length);
    std::string text;
    return settings.GetNamedString(&text, name, "<none>");
  }
  std::string FileBytes() {
    std::ifstream in(env_.path("catalog.tkb"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The accessor holds the settings open; another program stores a setting this accessor also set
// and one it never touched meanwhile. The save writes only what was set here, into the settings
// as stored then: the other program's setting stands, the one both set takes the value set here,
// and every way of setting counts, writes through the record the accessor hands out too.
TEST_F(SettingsOtherWriterTest, ASaveWritesOnlyWhatWasSetHereIntoWhatAnotherProgramStored) {
  struct Case {
    const char* what;
    std::function<void(CSettingsRecord&)> set;  // sets "Both\\Value"
    std::string ours;                          // as Stored reads it after the save
  } cases[] = {
      {"SetSettingInt", [](CSettingsRecord& s) { s.SetSettingInt("Both", "Value", 17); }, "17"},
      {"SetSettingString", [](CSettingsRecord& s) { s.SetSettingString("Both", "Value", "ours"); }, "ours"},
      {"SetSettingBinary",
       [](CSettingsRecord& s) { EXPECT_EQ(s.SetSettingBinary("Both", "Value", 3, "a\0b"), plat::S_OK); },
       std::string("<bytes>a\0b", 10)},
      {"SetNamedInt", [](CSettingsRecord& s) { s.SetNamedInt("Both\\Value", 18); }, "18"},
      {"SetNamedString", [](CSettingsRecord& s) { s.SetNamedString("Both\\Value", "named"); }, "named"},
      {"SetNamedBinary",
       [](CSettingsRecord& s) { EXPECT_EQ(s.SetNamedBinary("Both\\Value", 2, "xy"), plat::S_OK); }, "<bytes>xy"},
      {"SetFieldInt", [](CSettingsRecord& s) { s.SetFieldInt(HashFieldName("Both\\Value"), 0, 19); }, "19"},
      {"SetFieldString",
       [](CSettingsRecord& s) { s.SetFieldString(HashFieldName("Both\\Value"), 0, "by code"); }, "by code"},
      {"SetFieldVariant",
       [](CSettingsRecord& s) {
         const plat::Variant value("variant");
         EXPECT_EQ(s.SetFieldVariant(HashFieldName("Both\\Value"), 0, &value), plat::S_OK);
       },
       "variant"},
      {"a write through the record handed out",
       [](CSettingsRecord& s) {
         const plat::Variant value("handed out");
         EXPECT_EQ(s.GetRecord(plat::FALSE)->SetField(HashFieldName("Both\\Value"), 0, &value), plat::S_OK);
       },
       "handed out"},
      {"a delete through the record handed out",
       [](CSettingsRecord& s) {
         EXPECT_EQ(s.GetRecord(plat::FALSE)->DeleteField(HashFieldName("Both\\Value"), 0), plat::S_OK);
       },
       "<none>"},
  };
  auto db = NewCatalog();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string theirs = "theirs " + std::to_string(++round);
    {
      CSettingsRecord seed(db.Get(), plat::FALSE);
      seed.SetNamedString("Both\\Value", "as read");
      seed.SetNamedString("Untouched\\Value", "left alone");
    }
    CSettingsRecord settings(db.Get(), plat::FALSE);
    std::string text;
    ASSERT_EQ(settings.GetNamedString(&text, "Both\\Value", ""), "as read") << "opened before the other program";
    c.set(settings);
    OtherProgram({"Both\\Value", "theirs", "Theirs\\Value", theirs});
    settings.Commit();
    EXPECT_EQ(settings.GetNamedString(&text, "Theirs\\Value", "<none>"), theirs)
        << "after its save the accessor reads the other program's settings";
    settings.Close();
    EXPECT_EQ(Stored("Both\\Value"), c.ours);
    EXPECT_EQ(Stored("Theirs\\Value"), theirs);
    EXPECT_EQ(Stored("Untouched\\Value"), "left alone");
  }
}

// A save that changes nothing leaves the catalog's file as it is, byte for byte, also when the
// accessor's settings are older than the file's.
TEST_F(SettingsOtherWriterTest, ASaveWithoutAChangeLeavesTheFileByteIdentical) {
  struct Case {
    const char* what;
    std::function<void(CSettingsRecord&)> touch;
  } cases[] = {
      {"only read", [](CSettingsRecord& s) { s.GetSettingInt("Kept", "Number", 0); }},
      {"a value written back as read",
       [](CSettingsRecord& s) { s.SetSettingInt("Kept", "Number", s.GetSettingInt("Kept", "Number", 0)); }},
      {"a text set and set back",
       [](CSettingsRecord& s) {
         s.SetSettingString("Kept", "Text", "changed for a while");
         s.SetSettingString("Kept", "Text", "as stored");
       }},
      {"bytes written back as read",
       [](CSettingsRecord& s) { EXPECT_EQ(s.SetSettingBinary("Kept", "Bytes", 3, "abc"), plat::S_OK); }},
  };
  auto db = NewCatalog();
  {
    CSettingsRecord seed(db.Get(), plat::FALSE);
    seed.SetSettingInt("Kept", "Number", 5);
    seed.SetSettingString("Kept", "Text", "as stored");
    EXPECT_EQ(seed.SetSettingBinary("Kept", "Bytes", 3, "abc"), plat::S_OK);
  }
  for (bool otherProgramFirst : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (otherProgramFirst ? ", the settings stored meanwhile" : ""));
      CSettingsRecord settings(db.Get(), plat::FALSE);
      c.touch(settings);
      if (otherProgramFirst) OtherProgram({"Theirs\\Value", c.what});
      const std::string before = FileBytes();
      settings.Commit();
      settings.Close();
      EXPECT_TRUE(FileBytes() == before) << "the catalog's file was rewritten";
      if (otherProgramFirst) {
        EXPECT_EQ(Stored("Theirs\\Value"), c.what);
      }
    }
  }
}

// ---- Saves that fail ----

// The two causes of a failed save a user meets: a catalog file that refuses writing, and a full
// disk. For the settings and an album: the commit says so, nothing of the change reaches the
// catalog (another reader sees the old value), the accessor keeps the change through Close, and
// once the cause is gone the next commit stores it, with what was changed after the failure.
TEST_F(SettingsRecordTest, AFailedCommitIsAnsweredAndItsChangeIsKeptUntilASaveSucceeds) {
  struct Accessor {
    const char* what;
    std::function<std::unique_ptr<CSettingsRecord>(ICatalogDatabase*)> make;
    std::function<std::string(ICatalogDatabase*, plat::DWORD)> read;  // as a fresh reader sees it
  } accessors[] = {
      {"the settings", [](ICatalogDatabase* db) { return std::make_unique<CSettingsRecord>(db, plat::FALSE); },
       [](ICatalogDatabase* db, plat::DWORD code) {
         CSettingsRecord settings(db, plat::TRUE);
         std::string text;
         return settings.GetFieldString(&text, code, 0, "<none>");
       }},
      {"an album", [](ICatalogDatabase* db) { return std::make_unique<CDiscRecord>(db, 0x3301, plat::FALSE); },
       [](ICatalogDatabase* db, plat::DWORD code) {
         CDiscRecord album(db, 0x3301, plat::TRUE);
         std::string text;
         return album.GetFieldString(&text, code, 0, "<none>");
       }},
  };
  constexpr plat::DWORD kFirst = apitest::kTitleCode, kLater = apitest::kArtistCode;
  // Large enough that no save of it fits into what a full disk has left.
  const std::string big(300000, 'b');
  int usable = 0;
  for (auto kind : {vlmtest::SaveFault::Kind::kRefusedWrite, vlmtest::SaveFault::Kind::kFullDisk}) {
    for (const Accessor& a : accessors) {
      const std::string folder = std::string(kind == vlmtest::SaveFault::Kind::kFullDisk ? "full" : "refused") + a.what[1];
      vlmtest::SaveFault fault(kind, env_.path(folder));
      if (!fault.Usable()) continue;
      ++usable;
      SCOPED_TRACE(std::string(a.what) + " under " + fault.What());
      const std::string name = folder + "/catalog.tkb";
      auto db = NewCatalog(name);
      auto accessor = a.make(db.Get());
      accessor->SetFieldString(kFirst, 0, "old");
      ASSERT_EQ(accessor->Close(), plat::S_OK);
      accessor->SetFieldString(kFirst, 0, ("new " + big).c_str());
      fault.Start(env_.path(name));
      EXPECT_TRUE(plat::FAILED(accessor->Commit()));
      EXPECT_TRUE(plat::FAILED(accessor->Close()));
      EXPECT_EQ(a.read(OpenCatalog(name, plat::TRUE).Get(), kFirst), "old") << "the catalog holds the old value";
      EXPECT_TRUE(accessor->HasOpenRecord()) << "a failed Close keeps the record";
      accessor->SetFieldString(kLater, 0, "later");
      fault.End();
      EXPECT_EQ(accessor->Close(), plat::S_OK);
      EXPECT_FALSE(accessor->HasOpenRecord());
      auto reader = OpenCatalog(name, plat::TRUE);
      EXPECT_EQ(a.read(reader.Get(), kFirst), "new " + big) << "the change kept since the failure";
      EXPECT_EQ(a.read(reader.Get(), kLater), "later");
      EXPECT_EQ(accessor->Close(), plat::S_FALSE) << "nothing left to save";
    }
  }
  EXPECT_GT(usable, 0);
}

// What an owner sees of the accessor's notes: a write counts as something new noted only when it
// gives a field another value (through GetRecord's record as well), and is unsaved until a commit
// stores it. A write the record refuses changes nothing, and the next commit leaves the stored
// value alone.
TEST_F(SettingsRecordTest, OnlyWritesThatChangeAValueCountAsNewAndUnsaved) {
  constexpr plat::DWORD kTitle = apitest::kTitleCode;
  struct Case {
    const char* what;
    std::function<plat::HRESULT(CDiscRecord&)> write;
    bool changes;
    const char* stored;  // the title after a commit
  } const cases[] = {
      {"another text",
       [](CDiscRecord& a) {
         const plat::Variant text("New");
         return a.SetFieldVariant(kTitle, 0, &text);
       },
       true, "New"},
      {"the same text again",
       [](CDiscRecord& a) {
         const plat::Variant text("Kept");
         return a.SetFieldVariant(kTitle, 0, &text);
       },
       false, "Kept"},
      {"a type the record refuses", [](CDiscRecord& a) {
         plat::VARIANT refused{};
         refused.vt = plat::VT_BOOL;
         return a.SetFieldVariant(kTitle, 0, &refused);
       },
       false, "Kept"},
      {"a delete through the record",
       [](CDiscRecord& a) { return a.GetRecord(plat::FALSE)->DeleteField(kTitle, 0); }, true, "<none>"},
  };
  auto db = NewCatalog();
  plat::DWORD id = 0x4400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDiscRecord album(db.Get(), ++id, plat::FALSE);
    album.SetFieldString(kTitle, 0, "Kept");
    ASSERT_EQ(album.Commit(), plat::S_OK);
    EXPECT_FALSE(album.HasUnsavedChanges());
    const std::uint64_t before = album.ChangesNoted();
    c.write(album);
    EXPECT_EQ(album.ChangesNoted() - before, c.changes ? 1u : 0u);
    EXPECT_EQ(album.HasUnsavedChanges(), c.changes);
    ASSERT_EQ(album.Close(), plat::S_OK);
    CDiscRecord reader(OpenCatalog().Get(), id, plat::TRUE);
    std::string title;
    EXPECT_EQ(reader.GetFieldString(&title, kTitle, 0, "<none>"), c.stored);
  }
}

// A failed save is told with its cause: after the accessors' Commit and Close, a commit batch and
// a cover stored in the covers folder the thread's error object names it beside the engine's own
// code (for the caller that tells the user), and the message of a window's OK (CSettingsApply) says
// it in the language library's words. One cause is one sentence, whichever file failed: the
// catalog's or a cover's.
TEST_F(SettingsRecordTest, AFailedSaveIsToldWithItsCauseInOneSentenceWhicheverFileFailed) {
  vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok());
  enum class Made { kFullDisk, kRefusedWrite, kReadOnlyMount, kWriteError };
  struct Cause {
    const char* what;
    Made made;
    plat::UINT reason;  // the text that names it in the sentence
  } causes[] = {
      {"a full disk", Made::kFullDisk, 7619},
      // The catalog file without write bits; a covers folder whose writes are refused (EACCES), as
      // a folder of another user refuses them.
      {"a file or folder that refuses writing", Made::kRefusedWrite, 5178},
      {"a read-only file system", Made::kReadOnlyMount, 5178},
      {"a device that fails", Made::kWriteError, 7611},
  };
  enum class Place { kCatalogFile, kCoversFolder };
  // Each save answers its failure code; `said` receives the sentence the user is given for it.
  struct Save {
    const char* what;
    Place fails;  // where the save's first write goes
    std::function<plat::HRESULT(ICatalogDatabase*, const std::string& big, std::string* said)> run;
  };
  const auto toldAs = [](plat::HRESULT hr, std::string* said) {
    *said = SaveFailureText(plat::TakeErrorCause(hr));
    return hr;
  };
  const Save saves[] = {
      {"the settings' Commit", Place::kCatalogFile,
       [&](ICatalogDatabase* db, const std::string& big, std::string* said) {
         CSettingsRecord settings(db, plat::FALSE);
         settings.SetNamedString("Cause\\Big", big.c_str());
         return toldAs(settings.Commit(), said);
       }},
      {"an album's Close", Place::kCatalogFile,
       [&](ICatalogDatabase* db, const std::string& big, std::string* said) {
         CDiscRecord album(db, 0x3501, plat::FALSE);
         album.SetFieldString(apitest::kTitleCode, 0, big.c_str());
         return toldAs(album.Close(), said);
       }},
      {"a commit batch of both", Place::kCatalogFile,
       [&](ICatalogDatabase* db, const std::string& big, std::string* said) {
         CSettingsRecord settings(db, plat::FALSE);
         CDiscRecord album(db, 0x3501, plat::FALSE);
         settings.SetNamedString("Cause\\Big", big.c_str());
         album.SetFieldString(apitest::kTitleCode, 0, big.c_str());
         CCommitBatch batch(db);
         batch.Commit(&settings);
         batch.Commit(&album);
         return toldAs(batch.Finish(), said);
       }},
      {"a window's OK", Place::kCatalogFile,
       [&](ICatalogDatabase* db, const std::string& big, std::string* said) {
         CSettingsRecord settings(db, plat::FALSE);
         settings.GetNamedInt("Cause\\Open", 0);
         CSettingsApply apply(&settings);
         settings.SetNamedString("Cause\\Big", big.c_str());
         std::vector<std::string> boxes;
         const auto previous = plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& request) {
           boxes.push_back(request.text);
           return plat::IDOK;
         });
         const bool saved = apply.CommitOrSay(nullptr);
         plat::SetMessageBoxResponder(previous);
         if (boxes.size() == 1) *said = boxes[0];
         return saved ? plat::S_OK : plat::E_FAIL;
       }},
      // Without settings a cover goes into the covers folder.
      {"a cover stored as a file", Place::kCoversFolder,
       [&](ICatalogDatabase* db, const std::string& big, std::string* said) {
         CDiscRecord album(db, 0x3502, plat::FALSE);
         const plat::HRESULT hr = StoreRecordPicture(album.GetRecord(plat::FALSE), nullptr, big.data(),
                                                     static_cast<plat::UINT>(big.size()), nullptr, u"cover");
         // The engine's code for a file of the covers folder: that folder, not the catalog, failed.
         EXPECT_EQ(hr, plat::VlmSiteCode(0x00A1)) << std::hex << "answered 0x" << static_cast<unsigned>(hr);
         return toldAs(hr, said);
       }},
  };
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  // Large enough that no save of it fits into what a full disk has left.
  const std::string big(300000, 'c');
  int usable = 0;
  for (const Cause& cause : causes) {
    const std::string sentence =
        plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_FAILED), plat::LoadString(cause.reason));
    ASSERT_NE(sentence.find(plat::LoadString(cause.reason)), std::string::npos);
    for (const Save& save : saves) {
      SCOPED_TRACE(std::string(save.what) + " under " + cause.what);
      const std::string folder = "cause" + std::to_string(usable);
      const std::string name = folder + "/catalog.tkb";
      const bool inCovers = save.fails == Place::kCoversFolder;
      int injected = 0;
      if (cause.made == Made::kWriteError) injected = EIO;
      if (cause.made == Made::kRefusedWrite && inCovers) injected = EACCES;
      const auto kind = cause.made == Made::kFullDisk        ? vlmtest::SaveFault::Kind::kFullDisk
                        : cause.made == Made::kReadOnlyMount ? vlmtest::SaveFault::Kind::kReadOnlyMount
                                                             : vlmtest::SaveFault::Kind::kRefusedWrite;
      // A read-only covers folder on its own: the catalog beside it takes writes.
      const std::filesystem::path faulty = cause.made == Made::kReadOnlyMount && inCovers
                                               ? std::filesystem::path(CoversFolderFor(env_.path(name).string()))
                                               : env_.path(folder);
      vlmtest::SaveFault fault(kind, faulty);
      if (!fault.Usable()) continue;
      ++usable;
      auto db = NewCatalog(name);
      std::string said;
      plat::HRESULT hr = plat::S_OK;
      if (injected) {
        const vlmtest::ScopedWriteFault failing(0, injected);
        hr = save.run(db.Get(), big, &said);
      } else {
        fault.Start(env_.path(name));
        hr = save.run(db.Get(), big, &said);
        fault.End();
      }
      EXPECT_TRUE(plat::FAILED(hr));
      EXPECT_EQ(said, sentence);
      db->Close();
    }
  }
  EXPECT_GT(usable, 0);
}

// An accessor committed in a batch goes on from what it saved only when the batch reached the
// file: a batch whose end failed leaves every accessor with its changes.
TEST_F(SettingsRecordTest, ACommitBatchThatFailsLeavesEveryAccessorItsChanges) {
  vlmtest::SaveFault fault(vlmtest::SaveFault::Kind::kRefusedWrite, env_.path("batch"));
  auto db = NewCatalog("batch/catalog.tkb");
  CSettingsRecord settings(db.Get(), plat::FALSE);
  CDiscRecord album(db.Get(), 0x3401, plat::FALSE);
  album.MakeVisible();
  settings.SetNamedString("Batch\\Value", "kept");
  album.SetFieldString(apitest::kTitleCode, 0, "kept too");
  fault.Start(env_.path("batch/catalog.tkb"));
  {
    CCommitBatch batch(db.Get());
    batch.Commit(&settings);
    batch.Commit(&album);
    EXPECT_TRUE(plat::FAILED(batch.Finish()));
  }
  fault.End();
  {
    CCommitBatch batch(db.Get());
    EXPECT_EQ(batch.Commit(&settings), plat::S_OK);
    EXPECT_EQ(batch.Commit(&album), plat::S_OK);
    EXPECT_EQ(batch.Finish(), plat::S_OK);
  }
  auto reader = OpenCatalog("batch/catalog.tkb", plat::TRUE);
  CSettingsRecord stored(reader.Get(), plat::TRUE);
  std::string text;
  EXPECT_EQ(stored.GetNamedString(&text, "Batch\\Value", "<none>"), "kept");
  CDiscRecord storedAlbum(reader.Get(), 0x3401, plat::TRUE);
  EXPECT_EQ(storedAlbum.GetFieldString(&text, apitest::kTitleCode, 0, "<none>"), "kept too");
  ComPtr<ICatalogRecord> record;
  ASSERT_EQ(reader->GetRecord(2, 0x3401, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  tarvik::RecordHeader header{};
  ASSERT_EQ(record->GetHeader(&header), plat::S_OK);
  EXPECT_EQ(header.flags & tarvik::kRecordFlagHidden, 0u) << "made visible, and saved so once the batch could be";
}

// A window's writes taken back after its commit failed: what the accessor held at the mark stands
// in memory and is what the next commit stores, a change kept from an earlier failed commit (the
// player's idle pass) included; a field the window wrote first is gone again, one it changed
// again holds the kept value.
TEST_F(SettingsRecordTest, WritesTakenBackToAMarkLeaveWhatTheAccessorHeldThen) {
  vlmtest::SaveFault fault(vlmtest::SaveFault::Kind::kRefusedWrite, env_.path("mark"));
  auto db = NewCatalog("mark/catalog.tkb");
  CSettingsRecord settings(db.Get(), plat::FALSE);
  settings.SetNamedString("Mark\\Stored", "stored");
  settings.SetNamedString("Mark\\Gone", "stored gone");
  ASSERT_EQ(settings.Commit(), plat::S_OK);
  fault.Start(env_.path("mark/catalog.tkb"));
  settings.SetNamedString("Mark\\Kept", "kept");  // the idle pass's, not saved
  ASSERT_TRUE(plat::FAILED(settings.Commit()));
  const CSettingsRecord::WriteMark mark = settings.Mark();
  settings.SetNamedString("Mark\\Kept", "window");
  settings.SetNamedString("Mark\\Stored", "window");
  settings.SetNamedString("Mark\\New", "window");
  settings.SetNamedString("Mark\\Gone", "");
  ASSERT_TRUE(plat::FAILED(settings.Commit()));
  settings.RollBackTo(mark);
  const auto read = [](CSettingsRecord& s, const char* name) {
    std::string text;
    return s.GetNamedString(&text, name, "<none>");
  };
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Mark\\Stored", "stored"}, {"Mark\\Gone", "stored gone"}, {"Mark\\Kept", "kept"}, {"Mark\\New", "<none>"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(read(settings, name), value) << name << " in memory";
  fault.End();
  ASSERT_EQ(settings.Commit(), plat::S_OK);
  auto reader = OpenCatalog("mark/catalog.tkb", plat::TRUE);
  CSettingsRecord stored(reader.Get(), plat::TRUE);
  for (const auto& [name, value] : expected) EXPECT_EQ(read(stored, name), value) << name << " stored";

  // A mark taken before the record was open: the writes since go with the record.
  settings.Close();
  const CSettingsRecord::WriteMark closed = settings.Mark();
  settings.SetNamedString("Mark\\Stored", "window again");
  settings.RollBackTo(closed);
  EXPECT_EQ(read(settings, "Mark\\Stored"), "stored");
  EXPECT_EQ(settings.Commit(), plat::S_FALSE) << "nothing left to save";

  // Nothing is taken back once a commit stored the writes.
  const CSettingsRecord::WriteMark spent = settings.Mark();
  settings.SetNamedString("Mark\\Stored", "saved");
  ASSERT_EQ(settings.Commit(), plat::S_OK);
  settings.RollBackTo(spent);
  EXPECT_EQ(read(settings, "Mark\\Stored"), "saved");
}

// ---- Two programs committing at once ----

// <catalog> <name> <count> <go file> <settings|album>: commits its own value "Mine\\<name>" and the
// shared "Shared\\Value" <count> times through one accessor (of the settings or of album 0x4401),
// as the player keeps one, starting once the go file exists. After each commit that answered S_OK,
// a fresh reader must find the own value just committed: only this program writes it. Prints
// "last <n>" for the last commit that answered S_OK; exits 5 when a reader found an older value.
VLMTEST_CHILD_ROLE(settings_committer) {
  const std::string catalog = args.at(0);
  auto open = [&](plat::BOOL readOnly) {
    ComPtr<ICatalogDatabase> db;
    if (plat::FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db)) ||
        plat::FAILED(db->Open(plat::Utf8ToUtf16(catalog).c_str(), readOnly)))
      db.Reset();
    return db;
  };
  const bool album = args.at(4) == "album";
  auto accessor = [&](ICatalogDatabase* db, plat::BOOL readOnly) -> std::unique_ptr<CSettingsRecord> {
    if (album) return std::make_unique<CDiscRecord>(db, 0x4401, readOnly);
    return std::make_unique<CSettingsRecord>(db, readOnly);
  };
  ComPtr<ICatalogDatabase> db = open(plat::FALSE);
  if (!db) return 2;
  const plat::DWORD mine = HashFieldName("Mine\\" + args.at(1));
  const plat::DWORD shared = HashFieldName("Shared\\Value");
  const int count = std::stoi(args.at(2));
  std::printf("ready\n");
  std::fflush(stdout);
  while (!std::filesystem::exists(args.at(3))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto committer = accessor(db.Get(), plat::FALSE);
  int last = 0, older = 0;
  for (int i = 1; i <= count; ++i) {
    committer->SetFieldInt(mine, 0, i);
    committer->SetFieldString(shared, 0, (args.at(1) + ":" + std::to_string(i)).c_str());
    if (committer->Commit() != plat::S_OK) continue;
    last = i;
    ComPtr<ICatalogDatabase> reader = open(plat::TRUE);
    if (!reader) return 3;
    const int seen = accessor(reader.Get(), plat::TRUE)->GetFieldInt(mine, 0, 0);
    if (seen != i && ++older <= 3) std::printf("commit %d answered S_OK, a reader found %d\n", i, seen);
  }
  std::printf("last %d\n", last);
  std::fflush(stdout);
  return older ? 5 : 0;
}

// Two programs commit a setting of their own and one they share, over and over: every commit that
// answered S_OK is what a reader finds right after it, and after both ended a third program finds
// each one's last own commit and the last shared value of one of them. A save that read the
// settings, let the other program save, and wrote what it had read would put back an older value.
TEST_F(SettingsOtherWriterTest, TwoProgramsCommittingAtOnceNeverRevertEachOthersCommits) {
  const std::string catalog = env_.path("catalog.tkb").string();
  constexpr int kCommits = 150;
  for (const char* accessor : {"settings", "album"}) {
    SCOPED_TRACE(accessor);
    std::filesystem::remove(catalog);
    NewCatalog();
    const std::string go = env_.path(std::string("go-") + accessor).string();
    auto a = vlmtest::ChildProcess::SpawnRole("settings_committer", {catalog, "A", std::to_string(kCommits), go, accessor});
    auto b = vlmtest::ChildProcess::SpawnRole("settings_committer", {catalog, "B", std::to_string(kCommits), go, accessor});
    ASSERT_TRUE(a.WaitForLine("ready")) << a.output();
    ASSERT_TRUE(b.WaitForLine("ready")) << b.output();
    vlmtest::WriteFile(go, "");
    const int endA = a.Wait(vlmtest::ScaledMs(120000));
    const int endB = b.Wait(vlmtest::ScaledMs(120000));
    EXPECT_EQ(endA, 0) << a.output();
    EXPECT_EQ(endB, 0) << b.output();
    auto lastOf = [](const std::string& output) {
      const auto at = output.rfind("last ");
      return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 5);
    };
    const int lastA = lastOf(a.output()), lastB = lastOf(b.output());
    EXPECT_GT(lastA, 0);
    EXPECT_GT(lastB, 0);
    auto reader = OpenCatalog();
    std::unique_ptr<CSettingsRecord> stored;
    if (std::string(accessor) == "album")
      stored = std::make_unique<CDiscRecord>(reader.Get(), 0x4401, plat::TRUE);
    else
      stored = std::make_unique<CSettingsRecord>(reader.Get(), plat::TRUE);
    EXPECT_EQ(stored->GetFieldInt(HashFieldName("Mine\\A"), 0, 0), lastA);
    EXPECT_EQ(stored->GetFieldInt(HashFieldName("Mine\\B"), 0, 0), lastB);
    std::string shared;
    stored->GetFieldString(&shared, HashFieldName("Shared\\Value"), 0, "<none>");
    EXPECT_TRUE(shared == "A:" + std::to_string(lastA) || shared == "B:" + std::to_string(lastB)) << shared;
  }
}

// ---- Album records ----

class DiscRecordTest : public apitest::CatalogTest {
 protected:
  // 0 visible, 1 hidden, -1 not in the catalog; seen by a fresh database object.
  int Visibility(plat::DWORD id) {
    auto db = OpenCatalog();
    ComPtr<ICatalogRecord> record;
    if (plat::FAILED(db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()))) return -1;
    tarvik::RecordHeader header{};
    EXPECT_EQ(record->GetHeader(&header), plat::S_OK);
    return (header.flags & tarvik::kRecordFlagHidden) ? 1 : 0;
  }
  void StoreAlbum(ICatalogDatabase* db, plat::DWORD id, bool hidden) {
    ComPtr<ICatalogRecord> record;
    ASSERT_EQ(db->CreateRecord(2, id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    const plat::Variant title("Stored");
    ASSERT_EQ(record->SetField(apitest::kTitleCode, 0, &title), plat::S_OK);
    tarvik::RecordHeader header{id, hidden ? tarvik::kRecordFlagHidden : 0u, 0};
    ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
};

TEST_F(DiscRecordTest, VisibilityAtClose) {
  enum Before { kMissing, kVisible, kHidden };
  enum End { kClose, kDestroy };
  struct Case {
    const char* name;
    Before before;
    bool makeVisible;
    End end;
    int expected;  // 0 visible, 1 hidden
    bool createdHere;
  } cases[] = {
      {"created and left alone is saved hidden", kMissing, false, kClose, 1, true},
      {"created and made visible keeps the created header", kMissing, true, kClose, 0, true},
      {"found visible stays visible", kVisible, false, kClose, 0, false},
      {"found hidden stays hidden without MakeVisible", kHidden, false, kClose, 1, false},
      {"found hidden and made visible is shown", kHidden, true, kClose, 0, false},
      {"created and destroyed while open skips the visibility step", kMissing, false, kDestroy, 0, true},
      {"found hidden, made visible, destroyed while open skips it too", kHidden, true, kDestroy, 1, false},
  };
  auto db = NewCatalog();
  plat::DWORD id = 0x1001;
  for (const Case& c : cases) {
    id += 0x100;
    if (c.before != kMissing) StoreAlbum(db.Get(), id, c.before == kHidden);
    {
      CDiscRecord album(db.Get(), id, plat::FALSE);
      EXPECT_EQ(album.GetId(), id);
      album.SetFieldString(apitest::kArtistCode, 0, "Somebody");
      EXPECT_EQ(album.WasCreatedHere() != 0, c.createdHere) << c.name;
      if (c.makeVisible) album.MakeVisible();
      if (c.end == kClose) album.Close();
    }
    EXPECT_EQ(Visibility(id), c.expected) << c.name;
  }
}

TEST_F(DiscRecordTest, AccessorThatIsNeverUsedCreatesNothing) {
  auto db = NewCatalog();
  {
    CDiscRecord album(db.Get(), 0x2201, plat::FALSE);
    album.MakeVisible();
    album.Close();
  }
  EXPECT_EQ(Visibility(0x2201), -1);
  {
    CDiscRecord album(db.Get(), 0x2301, plat::TRUE);
    album.SetFieldInt(apitest::kTitleCode, 0, 1);
  }
  EXPECT_EQ(Visibility(0x2301), -1) << "a read-only accessor's created record is never saved";
}

TEST_F(DiscRecordTest, MakeVisibleIsKeptAcrossReopening) {
  auto db = NewCatalog();
  StoreAlbum(db.Get(), 0x3301, true);
  CDiscRecord album(db.Get(), 0x3301, plat::FALSE);
  album.MakeVisible();
  album.GetFieldInt(apitest::kTitleCode, 0, 0);
  album.Close();
  EXPECT_EQ(Visibility(0x3301), 0);
  // Hidden again by someone else: the mark still holds at the next Close.
  StoreAlbum(db.Get(), 0x3301, true);
  album.GetFieldInt(apitest::kTitleCode, 0, 0);
  album.Close();
  EXPECT_EQ(Visibility(0x3301), 0);
}

TEST_F(DiscRecordTest, TrackFieldsRoundTrip) {
  auto db = NewCatalog();
  {
    CDiscRecord album(db.Get(), 0x4401, plat::FALSE);
    album.MakeVisible();
    album.SetFieldString(apitest::kTitleCode, 0, "Album");
    album.SetFieldString(apitest::kTitleCode, 3, "Third track");
    const plat::Variant rating(static_cast<plat::LONG>(4));
    EXPECT_EQ(album.SetFieldVariant(0xC663B5A5, 0, &rating), plat::S_OK);
    album.Close();
  }
  auto other = OpenCatalog();
  CDiscRecord album(other.Get(), 0x4401, plat::TRUE);
  std::string text;
  EXPECT_EQ(album.GetFieldString(&text, apitest::kTitleCode, 3, ""), "Third track");
  EXPECT_EQ(album.GetFieldString(&text, apitest::kTitleCode, 0, ""), "Album");
  EXPECT_EQ(album.GetFieldString(&text, apitest::kTitleCode, 2, "none"), "none");
  EXPECT_EQ(album.GetFieldInt(0xC663B5A5, 0, 0), 4);
  EXPECT_FALSE(album.WasCreatedHere());
}

TEST_F(DiscRecordTest, RecordReferenceReadsAndWritesTheOpenRecord) {
  auto db = NewCatalog();
  CRecordRef ref;
  ASSERT_EQ(db->CreateRecord(2, 0x5501, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
  ref.id = 0x5501;
  ref.SetInt(0xC663B5A5, 0, 3);
  ref.SetText(apitest::kArtistCode, 0, "Band");
  std::string text;
  EXPECT_EQ(ref.GetInt(0xC663B5A5, 0, -1), 3);
  EXPECT_EQ(ref.GetText(&text, apitest::kArtistCode, 0, "x"), "Band");
  EXPECT_EQ(ref.GetText(&text, apitest::kTitleCode, 0, "x"), "x");
  EXPECT_EQ(ref.GetInt(apitest::kArtistCode, 0, -1), -1) << "a word is no number";
  // An empty reference reads defaults and writes nothing, without failing.
  CRecordRef empty;
  EXPECT_EQ(empty.GetInt(0xC663B5A5, 0, -7), -7);
  EXPECT_EQ(empty.GetText(&text, apitest::kArtistCode, 0, nullptr), "");
  empty.SetInt(0xC663B5A5, 0, 1);
}

// ---- The fatal error ----

// Runs in a fresh process, so that the once-per-process message box is still to come. Prints one
// line per box and per exception.
VLMTEST_CHILD_ROLE(fatal_database_error) {
  if (!vlmtest::LoadEnglishLibrary()) return 3;
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest& request) {
    std::printf("box: %s\n", request.text.c_str());
    return plat::IDOK;
  });
  ComPtr<ICatalogDatabase> db;
  if (plat::FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db)) || plat::FAILED(db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE))) return 4;
  // Id 0xFFFFFFFF is no record id: neither opened nor created.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CDiscRecord album(db.Get(), 0xFFFFFFFF, plat::FALSE);
    try {
      album.GetFieldInt(apitest::kTitleCode, 0, 0);
      std::printf("no exception\n");
    } catch (const CFatalDatabaseException&) {
      std::printf("thrown %d\n", attempt);
    }
  }
  // A database object that was never opened has no settings record either.
  ComPtr<ICatalogDatabase> closed;
  if (plat::FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &closed))) return 5;
  CSettingsRecord settings(closed.Get(), plat::FALSE);
  try {
    settings.GetNamedInt("x", 0);
  } catch (const CFatalDatabaseException&) {
    std::printf("thrown settings\n");
  }
  std::fflush(stdout);
  return 0;
}

VLMTEST_CHILD_ROLE(fatal_settings_error) {
  if (!vlmtest::LoadEnglishLibrary()) return 3;
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest& request) {
    std::printf("box: %s\n", request.text.c_str());
    return plat::IDOK;
  });
  CSettingsRecord settings(nullptr, plat::FALSE);
  try {
    std::string text;
    settings.GetSettingString(&text, "a", "b", "c");
  } catch (const CFatalDatabaseException&) {
    std::printf("thrown\n");
  }
  std::fflush(stdout);
  return 0;
}

TEST_F(DiscRecordTest, FatalErrorShowsOneBoxPerProcessAndThrowsEveryTime) {
  NewCatalog("fatal.tkb");
  auto child = vlmtest::ChildProcess::SpawnRole("fatal_database_error", {env_.path("fatal.tkb").string()});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  const std::string& out = child.output();
  const std::string box = "box: The catalog \"" + env_.path("fatal.tkb").string() + "\" cannot open or create the album record FFFFFFFF.";
  EXPECT_NE(out.find(box), std::string::npos) << out;
  EXPECT_NE(out.find("thrown 0\nthrown 1\nthrown settings\n"), std::string::npos) << out;
  size_t boxes = 0;
  for (size_t at = out.find("box: "); at != std::string::npos; at = out.find("box: ", at + 1)) ++boxes;
  EXPECT_EQ(boxes, 1u) << out;
}

TEST_F(DiscRecordTest, FatalErrorWithoutDatabaseNamesTheUnknownCatalog) {
  auto child = vlmtest::ChildProcess::SpawnRole("fatal_settings_error");
  ASSERT_EQ(child.Wait(), 0) << child.output();
  EXPECT_NE(child.output().find("box: The settings of the catalog \"Unknown\" cannot be read."), std::string::npos)
      << child.output();
  EXPECT_NE(child.output().find("thrown\n"), std::string::npos) << child.output();
}

}  // namespace
