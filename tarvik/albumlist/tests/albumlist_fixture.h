#pragma once
// What the album list's tests share: catalogs built record by record, a page site and a catalog
// host that record what the control tells them, a fixture that makes controls on a page (headless
// or inside a host window), and TestHostWindow, the small host that embeds the control for
// screenshots.
//
// The catalogs are opened by the engine's own database class (linked into the test), so that the
// control reaches the engine behind ICatalogDatabase as it does inside the library.
#include <functional>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "albumlist/list_ctrl.h"
#include "plat/com/com_object.h"
#include "tarvik/catalog_database_interfaces.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace albumtest {

// Column indexes the tests name that the control's own code never does.
namespace columns {
inline constexpr int kColumnYear = 3;
inline constexpr int kColumnCategory = 5;
inline constexpr int kColumnGenre = 6;
inline constexpr int kColumnComment = 8;
inline constexpr int kColumnDateAdded = 31;
inline constexpr int kColumnLastPlayed = 32;
inline constexpr int kColumnModDate = 94;
inline constexpr int kColumnCustom1 = 43;
}  // namespace columns

// One disc of a test catalog. Empty texts are not stored.
struct DiscSpec {
  plat::DWORD id = 0;
  std::string artist;
  std::string title;
  std::string format;
  std::string genre;
  std::string category;
  int year = 0;        // 0: none
  int discCount = 0;   // 0: not stored (a single disc)
  int discNumber = 0;  // 0: not stored
  std::vector<std::string> tracks;  // track titles; each track 180 s long
  int rating = -1;                  // -1: none
  std::string coverJpeg;            // bytes of the "cover" picture, or empty
};

// Writes one disc record (created, or replaced when the id exists).
plat::HRESULT AddDisc(tarvik::ICatalogDatabase* db, const DiscSpec& disc);
// Changes one text field of a stored disc.
plat::HRESULT SetDiscText(tarvik::ICatalogDatabase* db, plat::DWORD id, plat::DWORD code, const std::string& text);
// A JPEG of the given size in one colour.
std::string SolidJpeg(int width, int height, std::uint32_t rgb);
// The sample shelf used by the screenshots and several tests: 6 discs, one set of 2 and one of 3.
std::vector<DiscSpec> SampleShelf();

// The page's site: its address, the addresses navigated to, and the host object it offers.
class TestPageSite final : public plat::ComObject<TestPageSite, tarvik::IAlbumListSite> {
 public:
  explicit TestPageSite(std::string url) : url(std::move(url)) {}
  std::string url;
  std::vector<std::string> navigations;
  plat::ComPtr<plat::IUnknown> external;  // null: the page has no host object

  plat::HRESULT GetUrl(plat::BSTR* out) override;
  plat::HRESULT Navigate(plat::BSTR address) override;
  plat::HRESULT GetExternal(plat::IUnknown** out) override;
};

// The catalog host: hands out its database and records every call.
class TestCatalogHost final : public plat::ComObject<TestCatalogHost, tarvik::ICatalogHost> {
 public:
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  // Answers.
  plat::BOOL restorePageState = plat::FALSE;
  plat::HRESULT quickViewAnswer = plat::S_OK;
  plat::HRESULT dropAnswer = plat::S_OK;
  plat::DWORD dragEffect = tarvik::DROPEFFECT_COPY;
  std::vector<std::uint8_t> layoutBlob;
  // What the control did.
  int attached = 0;
  int detached = 0;
  int selectionChanges = 0;
  int hostCalls = 0;  // every slot after the three of IUnknown
  std::vector<std::string> statusTexts;  // "" for a cleared status
  std::function<void(const std::string&)> onStatus;  // called with each status text as it is set
  std::vector<plat::LONG> commands;
  std::vector<plat::DWORD> dragOverItems;
  std::vector<plat::DWORD> dropItems;
  struct Rating {
    plat::DWORD record;
    plat::LONG track;
    plat::LONG rating;
  };
  std::vector<Rating> ratings;
  std::vector<QPoint> contextMenus;

  plat::HRESULT GetDatabase(tarvik::ICatalogDatabase** out) override;
  plat::HRESULT AttachControl(plat::IUnknown* control) override;
  plat::HRESULT DetachControl(plat::IUnknown* control) override;
  plat::HRESULT OnContextMenu(const QPoint* position) override;
  plat::HRESULT DragOverItem(plat::DWORD itemData, const QMimeData* data, plat::DWORD* effect) override;
  plat::HRESULT DropOnItem(plat::DWORD itemData, const QMimeData* data) override;
  plat::HRESULT SetStatusText(plat::BSTR text, plat::LONG reserved) override;
  plat::HRESULT ShouldRestorePageState(plat::BOOL* restore) override;
  plat::HRESULT ExecCommand(plat::LONG command) override;
  plat::HRESULT OnSelectionChanged() override;
  plat::HRESULT IsItemMarked(plat::DWORD recordId, plat::LONG track) override;
  plat::HRESULT CanShowQuickView() override;
  plat::HRESULT SetRating(plat::DWORD recordId, plat::LONG track, plat::LONG rating) override;
  plat::HRESULT GetLayouts(plat::BYTE** buffer, plat::DWORD* size) override;
  plat::HRESULT SetLayouts(const plat::BYTE* buffer, plat::DWORD size) override;

  // Record ids the host marks (IsItemMarked answers S_OK for them).
  std::vector<plat::DWORD> marked;

 private:
  plat::ComPtr<plat::IUnknown> control_;
};

// A window standing in for the catalog program's page: an address line above the control, which
// sits inside the page's content widget.
class TestHostWindow final : public QWidget {
 public:
  TestHostWindow();
  QWidget* Content() const { return content_; }
  void SetAddress(const std::string& url);
  // Places a control widget to fill the content area.
  void Embed(QWidget* control);

 private:
  QLabel* address_;
  QWidget* content_;
};

// The fixture: its own folder and registry, the English texts, a catalog and controls on pages.
class AlbumListTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new catalog in the test's folder (kept open for writing), filled with `discs`.
  plat::ComPtr<tarvik::ICatalogDatabase> MakeCatalog(const std::vector<DiscSpec>& discs,
                                                     const std::string& name = "catalog.tkb");
  // The address of a page of the catalog: "tarvik:" path + query ("?term=All", "?search=3" ...).
  std::string PageUrl(const std::string& query, const std::string& name = "catalog.tkb") const;
  // A control created on a page with the host (or without when `withHost` is false), headless
  // or inside `parent`. The control is destroyed in TearDown.
  tarvik::CTarvikListCtrl* MakeControl(const std::string& url, QWidget* parent = nullptr, bool withHost = true);
  // Item data of the list view's rows, in order.
  static std::vector<plat::DWORD> RowIds(tarvik::CTarvikListCtrl& control);

  vlmtest::EnglishLibrary english_;
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  plat::ComPtr<TestCatalogHost> host_;
  plat::ComPtr<TestPageSite> site_;
  std::vector<plat::ComPtr<tarvik::CTarvikListCtrl>> controls_;
};

// Stores the view the next control starts in (the list's "Style" profile value).
void SetStyle(int view);

}  // namespace albumtest
