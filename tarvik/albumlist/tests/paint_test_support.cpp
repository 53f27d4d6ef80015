/*
 * Generates the input the thumbnail and painting tests feed to a list control and keeps what comes
 * back for them to check. Cover bytes are encoded from a generated bitmap, and the catalog helper
 * stores them as pictures beside otherwise bare records. MakeListControl has to run before the row
 * helpers: it tells the item store which columns exist, and the helpers then write values straight
 * into that store and flag the rows as loaded. RowGate and the loader's hook meet in one
 * mutex-guarded state, through which the test's thread holds and releases the thread that makes
 * thumbnails.
 */
#include "paint_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "albumlist/column_table.h"
#include "albumlist/thumbnail_loader.h"
#include "plat/com/bstr.h"
#include "vlmimg/jpeg_codec.h"

namespace painttest {

using namespace tarvik;

// The colour changes at column width / 2, rounded down: at width 5, columns 0 and 1 are `left` and
// 2 to 4 are `right`. A failed encoding is reported and gives an empty string, which
// MakeCoverCatalog takes as an album without a cover.
std::string CoverJpeg(int width, int height, vlmimg::COLORREF left, vlmimg::COLORREF right) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // Rows of a DIB are padded to a multiple of four bytes, so pixel addresses must use the stride:
  // five 24-bit pixels fill 15 bytes but take up 16.
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<plat::BYTE> bits(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const vlmimg::COLORREF c = x < width / 2 ? left : right;
      plat::BYTE* p = bits.data() + stride * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
      // A COLORREF holds red in its low byte, while DIB pixels are stored blue first. Pure red,
      // 0x0000FF, becomes the bytes 00 00 FF.
      p[0] = static_cast<plat::BYTE>(c >> 16);
      p[1] = static_cast<plat::BYTE>(c >> 8);
      p[2] = static_cast<plat::BYTE>(c);
    }
  }
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 95));
  return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), length) : std::string();
}

// A failed ASSERT leaves this function alone, not the calling test, which runs on unless it checks
// for a fatal failure itself.
void MakeCoverCatalog(const std::filesystem::path& file, const std::vector<CatalogAlbum>& albums) {
  auto db = CTKDatabase::Make();
  ASSERT_EQ(db->Create(file.string()), plat::S_OK);
  for (const CatalogAlbum& a : albums) {
    plat::ComPtr<ICatalogRecord> record;
    ASSERT_EQ(db->NewRecord(a.id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    const RecordHeader header{a.id, 0, 0};
    ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
    if (!a.cover.empty()) {
      ASSERT_EQ(db->SetPicture(2, a.id, "cover", 0, reinterpret_cast<const std::uint8_t*>(a.cover.data()),
                               static_cast<std::uint32_t>(a.cover.size())),
                plat::S_OK);
    }
  }
  ASSERT_EQ(db->Close(false), plat::S_OK);
}

ProgressWindow::ProgressWindow() {
  // The handler is in place before Create, so no message can reach the window without it. The
  // casts to int bring a row of -1, which arrives in an unsigned WPARAM, back to the -1 that Ended
  // looks for.
  OnMessage(kMsgThumbnailProgress, [this](plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
    received.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
    return 0;
  });
  Create();
}

// The window goes while `received` still exists, because the handler writes to it through `this`.
ProgressWindow::~ProgressWindow() { DestroyWindow(); }

bool ProgressWindow::Ended() const {
  return std::find(received.begin(), received.end(), Progress{-1, -1}) != received.end();
}

plat::HRESULT RecordingHost::GetDatabase(ICatalogDatabase** database) {
  *database = nullptr;
  return plat::E_NOTIMPL;
}

// Takes over the string: the text is copied first and then freed here, so the caller must not free
// it again.
plat::HRESULT RecordingHost::SetStatusText(plat::BSTR text, plat::LONG) {
  statusTexts.push_back(text != nullptr ? plat::BstrToUtf8(text) : std::string());
  plat::SysFreeString(text);
  return plat::S_OK;
}

plat::HRESULT RecordingHost::ShouldRestorePageState(plat::BOOL* restore) {
  *restore = plat::FALSE;
  return plat::S_OK;
}

plat::HRESULT RecordingHost::ExecCommand(plat::LONG command) {
  commands.push_back(command);
  return plat::S_OK;
}

// Both answers are success codes, so a caller has to compare with S_OK; a plain success check
// would take every item as marked.
plat::HRESULT RecordingHost::IsItemMarked(plat::DWORD recordId, plat::LONG track) {
  return std::find(marked.begin(), marked.end(), std::make_pair(recordId, track)) != marked.end() ? plat::S_OK
                                                                                                  : plat::S_FALSE;
}

plat::HRESULT RecordingHost::SetRating(plat::DWORD recordId, plat::LONG track, plat::LONG rating) {
  ratings.push_back({recordId, track, rating});
  return plat::S_OK;
}

// `k` is the position on screen and `row` the index in the column table. Columns and widths are
// written by index without resizing, so `tableColumns` must fit the control's arrays.
plat::ComPtr<CTarvikListCtrl> MakeListControl(int view, const std::vector<int>& tableColumns, QSize client,
                                              int columnWidth) {
  plat::ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create();
  CTarvikListCtrl& c = *control;
  c.view = view;
  c.listView.Create(view == 0 ? ListViewMode::Icon : ListViewMode::Report, client);
  c.columnCount = static_cast<int>(tableColumns.size());
  for (int k = 0; k < c.columnCount; ++k) {
    const int row = tableColumns[static_cast<std::size_t>(k)];
    c.columns[static_cast<std::size_t>(k)] = row;
    c.widths[static_cast<std::size_t>(k)] = columnWidth;
    ListViewColumn column;
    column.width = columnWidth;
    column.format = (ListColumn(row).format & kColumnRightAligned) ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.listView.InsertColumn(k, column);
  }
  c.itemStore.RequestColumns(c.columnCount, tableColumns.data());
  return control;
}

// The store item and the list row share `id`, which is how a row finds its values. The loaded flag
// marks the values set here as complete, since no record is read for them.
void AddAlbumRow(CTarvikListCtrl& c, plat::DWORD id, const char* title, int rating) {
  ListItem& item = c.itemStore.Create(id);
  item.SetText(c.itemStore, kColumnTitle, title);
  item.SetValue(kColumnRating, rating);
  item.discNumber = item.discCount = 1;
  item.flags |= kItemValuesLoaded;
  c.listView.InsertItem(c.listView.GetItemCount(), id);
}

// The discs get store items but no list rows, which is what makes the set collapsed. Members {7,
// 9} become disc 1 of 2 and disc 2 of 2, tied to the set by groupId and listed in its memberIds.
void AddSetRow(CTarvikListCtrl& c, plat::DWORD setId, const std::vector<plat::DWORD>& members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    ListItem& disc = c.itemStore.Create(members[i]);
    disc.groupId = setId;
    disc.discNumber = static_cast<std::int32_t>(i + 1);
    disc.discCount = static_cast<std::int32_t>(members.size());
    disc.SetText(c.itemStore, kColumnTitle, "Disc");
    disc.flags |= kItemValuesLoaded;
  }
  ListItem& set = c.itemStore.Create(setId);
  set.memberIds = members;
  set.SetText(c.itemStore, kColumnTitle, "Set");
  set.flags |= kItemValuesLoaded;
  c.listView.InsertItem(c.listView.GetItemCount(), setId);
}

std::vector<plat::DWORD> RowData(const CTarvikListCtrl& c) {
  std::vector<plat::DWORD> rows;
  for (int i = 0; i < c.listView.GetItemCount(); ++i) rows.push_back(c.listView.GetItemData(i));
  return rows;
}

// The mutex guards every counter and the flag once the hook is installed.
struct RowGate::State {
  std::mutex mutex;
  std::condition_variable changed;
  int passing = 0;
  int arrived = 0;
  int waiting = 0;
  bool open = false;
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex);
    // The count before this arrival is compared: with `passing` at 2, arrivals 0 and 1 go through
    // and the third waits.
    if (arrived++ < passing || open) return;
    ++waiting;
    // Waiting releases the mutex, so Held and Open can take it meanwhile; the predicate keeps a
    // spurious wake-up from letting the row through.
    changed.wait(lock, [&] { return open; });
    --waiting;
  }
};

RowGate::RowGate(int passing) : state_(std::make_shared<State>()) {
  state_->passing = passing;
  tarvik::ThumbnailLoader::SetRowHookForTesting([state = state_](std::uint32_t) { state->Arrive(); });
}

RowGate::~RowGate() {
  // Opening comes first: it frees held runs and ends the polling loop of the opener thread, so the
  // join below returns even if `ready` never became true. The join is needed because that thread
  // uses `this`.
  Open();
  tarvik::ThumbnailLoader::SetRowHookForTesting(nullptr);
  if (opener_.joinable()) opener_.join();
}

bool RowGate::Held() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->waiting > 0;
}

void RowGate::Open() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->open = true;
  state_->changed.notify_all();
}

bool RowGate::IsOpen() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->open;
}

// Call it at most once per gate, as assigning over a thread that is still joinable ends the
// program. `ready` runs on the new thread, so whatever it reads must be synchronised with the
// test's thread.
void RowGate::OpenWhen(std::function<bool()> ready) {
  opener_ = std::thread([this, ready = std::move(ready)] {
    while (!ready() && !IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Open();
  });
}

}  // namespace painttest
