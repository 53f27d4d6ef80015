#pragma once
// The fixture of the scans into a real catalog: the engine registered, the English language
// library loaded, a fresh catalog and a scan host of the test's own kind that hands it out.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "vlmtest/ui_support.h"

namespace medialibtest {

template <typename Host>
class ScanCatalogTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(english_.ok());
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    host_.database = db_.Get();
  }

  vlmtest::EnglishLibrary english_;
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  Host host_;
};

}  // namespace medialibtest
