#pragma once
// A fixture for tests that work on real catalogs: each test gets its own folder and registry
// (IsolatedTest), the built engine is registered there as an installer would do it, and
// NewCatalog makes a fresh catalog file through "Tarvik.Database".
//
// Test programs that use it depend on the targets tarvik and regsvr (see the CMakeLists).
#include <gtest/gtest.h>

#include <string>

#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace apitest {

inline constexpr plat::DWORD kArtistCode = 0x9FEFA437;
inline constexpr plat::DWORD kTitleCode = 0x062B99E2;

class CatalogTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterEngine(), 0); }

  // regsvr on the built engine library; 0 on success.
  static int RegisterEngine() {
    auto child = vlmtest::ChildProcess::Spawn(
        {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
    const int code = child.Wait();
    if (code != 0) ADD_FAILURE() << child.output();
    return code;
  }

  // A new database object, not yet opened.
  static plat::ComPtr<tarvik::ICatalogDatabase> NewDatabaseObject() {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    EXPECT_EQ(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db), plat::S_OK);
    return db;
  }

  // A new catalog file in the test's folder, open for writing.
  plat::ComPtr<tarvik::ICatalogDatabase> NewCatalog(const std::string& name = "catalog.tkb") {
    auto db = NewDatabaseObject();
    if (db) {
      EXPECT_EQ(db->Create(Wide(env_.path(name).string()).c_str()), plat::S_OK);
    }
    return db;
  }

  // The same catalog opened by another database object.
  plat::ComPtr<tarvik::ICatalogDatabase> OpenCatalog(const std::string& name = "catalog.tkb",
                                                     plat::BOOL readOnly = plat::FALSE) {
    auto db = NewDatabaseObject();
    if (db) {
      EXPECT_EQ(db->Open(Wide(env_.path(name).string()).c_str(), readOnly), plat::S_OK);
    }
    return db;
  }

  static std::u16string Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8); }
};

}  // namespace apitest
