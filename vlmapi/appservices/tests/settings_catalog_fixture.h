#pragma once
// Fixtures for tests that read and write settings in a real catalog: a fresh catalog open for
// writing and its settings record (SettingsCatalogTest), and, for the tests that show pages and
// dialogs over it, the English texts as well (PageCatalogTest). A test fixture that adds its own
// set-up calls the base SetUp first and stops on a fatal failure; its TearDown calls the base
// TearDown where the catalog is to be closed.
#include <gtest/gtest.h>

#include <memory>

#include "catalog_fixture.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

namespace apitest {

class SettingsCatalogTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    settings_ = std::make_unique<vlmapi::CSettingsRecord>(db_.Get(), plat::FALSE);
  }
  // The settings record first: it writes through the open catalog.
  void TearDown() override {
    settings_.reset();
    if (db_) db_->Close();
  }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  std::unique_ptr<vlmapi::CSettingsRecord> settings_;
};

class PageCatalogTest : public SettingsCatalogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    SettingsCatalogTest::SetUp();
  }
};

}  // namespace apitest
