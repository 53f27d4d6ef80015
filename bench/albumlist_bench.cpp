// The album list control on a catalog of 100,000 albums (one in a hundred a set of two discs, one
// in fifty with a cover picture), each against what someone would build instead, in the same run:
// a QTableView over a QStandardItemModel of the same rows, read from an SQLite file of the same
// albums (for the sets: a QTreeView over the same model with the sets as parents). The load is also
// set against the plainest fast model, a QAbstractTableModel over a vector. VLM_ALBUMLIST_BENCH_ALBUMS
// sets the catalog's size (10,000 and 100,000 are the goal's two).
//   load       the control made on the catalog's page (open, read every album, group the sets,
//              sort, insert the rows)     vs  SELECT into a plain QAbstractTableModel over a vector
//              of the rows, and into the QStandardItemModel, each set on a QTableView
//   sort       by artist, by date added, by a custom field (direction flips each time, so every
//              iteration sorts)             vs  QStandardItemModel::sort on the same column
//   scroll     one screen down, then the screen painted into an image   vs  the table view's
//   sets       every set expanded (its disc rows inserted)               vs  QTreeView::expandAll
//   thumbnails covers read from the catalog, decoded, scaled to 80 x 80 and sharpened into the
//              thumbnail cache (the loader thread's work per disc)       vs  QImage decode + smooth
//              scale of the same bytes held in memory
//   memory     resident memory the loaded list adds                     vs  the filled models + view
//              (and the time of that first, cold load of each kind)
//   unsettled  the load while a stopped restore of the catalog that cannot be settled stays beside
//              it (the catalog read-only; its every lock meets the journal)   vs  the load without
// Goals: list ready < 300 ms, any sort < 100 ms, a screen painted < 5 ms, >= 500 thumbnails per
// second, memory < 200 MB.
//
// The catalog and the SQLite file are made once and kept in VLM_BENCH_DIR (default: a folder in
// the temporary folder); delete the folder to make them again. The bench's registry is a fresh
// one of each run, never the user's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "albumlist/album_list_widget.h"
#include "albumlist/list_ctrl.h"
#include "bench_files.h"
#include "bench_report.h"
#include "bench_sqlite.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "albumlist/thumbnail_loader.h"
#include "plat/com/bstr.h"
#include "plat/com/com_object.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/restore_journal.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

using vlmbench::Exec;

const int kAlbums = [] {
  const char* value = std::getenv("VLM_ALBUMLIST_BENCH_ALBUMS");
  const int n = value ? std::atoi(value) : 0;
  return n >= 1000 ? n : 100000;
}();
constexpr int kSetEvery = 100;    // albums i and i + 1 with i % 100 == 0 form a set of two discs
constexpr int kCoverEvery = 50;   // albums with a cover picture
constexpr int kThumbnailsPerRun = 500;
constexpr int kWidth = 1000, kHeight = 700;

DWORD AlbumId(int i) { return (static_cast<DWORD>(i) * 2654435761u & 0xFFFFFF00u) | 0x10u; }
std::string Title(int i) { return "Album title number " + std::to_string(i - (i % kSetEvery == 1 ? 1 : 0)); }
std::string Artist(int i) { return "Artist " + std::to_string((i - (i % kSetEvery == 1 ? 1 : 0)) * 7919 % 2003); }
std::string Custom(int i) { return "Shelf " + std::to_string(i * 31 % 977); }
int Year(int i) { return 1960 + i % 60; }
LONG DateAdded(int i) { return 946684800 + (i * 7907 % 100000) * 3600; }
const char* const kGenres[] = {"Rock", "Jazz", "Folk", "Classical", "Blues", "Pop", "Soul", "Ambient"};
const char* const kCategories[] = {"Studio", "Live", "Compilation", "Soundtrack"};

fs::path Dir() { return vlmbench::BenchDir(("vlm_albumlist_bench_v1_" + std::to_string(kAlbums)).c_str()); }
fs::path CatalogFile() { return Dir() / "albums.tkb"; }
fs::path SqliteFile() { return Dir() / "albums.sqlite"; }
fs::path Ready() { return Dir() / "ready"; }

std::string Cover(int i) {
  const int w = 300, h = 240;
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, w, h, 24);
  const std::size_t stride = vlmimg::DibStride24(w);
  std::vector<BYTE> bits(stride * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = &bits[y * stride + x * 3];
      p[0] = static_cast<BYTE>(x + i), p[1] = static_cast<BYTE>(y * 2), p[2] = static_cast<BYTE>((x ^ y) + i);
    }
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  if (!vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 85)) std::abort();
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

void BuildCatalog() {
  fs::remove(CatalogFile());
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kAlbums; ++i) {
      const DWORD id = AlbumId(i);
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->NewRecord(id, record.ReleaseAndGetAddressOf()))) std::abort();
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      object->SetFieldValue(tarvik::kFieldTitle, Variant(Title(i)));
      object->SetFieldValue(tarvik::kFieldArtist, Variant(Artist(i)));
      object->SetFieldValue(tarvik::kFieldFormat, Variant("CD"));
      object->SetFieldValue(tarvik::kFieldReleaseDate, Variant(static_cast<LONG>(static_cast<DWORD>(Year(i) - 1900) << 24)));
      object->SetFieldValue(tarvik::kFieldGenre, Variant(kGenres[i % 8]));
      object->SetFieldValue(tarvik::kFieldCategory, Variant(kCategories[i % 4]));
      object->SetFieldValue(tarvik::kFieldRating, Variant(static_cast<LONG>(i * 7 % 101)));
      object->SetFieldValue(tarvik::kFieldDateAdded, Variant(DateAdded(i)));
      object->SetFieldValue(tarvik::kFieldCustom1, Variant(Custom(i)));
      if (i % kSetEvery <= 1 && i + 1 < kAlbums) {
        object->SetFieldValue(tarvik::kFieldTotalInSet, Variant(static_cast<LONG>(2)));
        object->SetFieldValue(tarvik::kFieldNumInSet, Variant(static_cast<LONG>(i % kSetEvery + 1)));
      }
      if (i % kCoverEvery == 0) {
        const std::string cover = Cover(i);
        record->SetPicture(u"cover", 0, reinterpret_cast<const BYTE*>(cover.data()), static_cast<ULONG>(cover.size()));
      }
      const tarvik::RecordHeader header{id, 0, 0};
      (void)record->SetHeader(&header);
      if (FAILED(record->Save())) std::abort();
    }
    if (FAILED(lock.Finish())) std::abort();
  }
  db->Close(false);
}

void BuildSqlite() {
  fs::remove(SqliteFile());
  sqlite3* db = nullptr;
  if (sqlite3_open(SqliteFile().c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist TEXT, year INT, category TEXT, "
           "rating INT, added INT, custom1 TEXT, setpos INT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO albums VALUES(?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < kAlbums; ++i) {
    const std::string title = Title(i), artist = Artist(i), custom = Custom(i);
    sqlite3_bind_int64(st, 1, AlbumId(i));
    sqlite3_bind_text(st, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, artist.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, Year(i));
    sqlite3_bind_text(st, 5, kCategories[i % 4], -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 6, i * 7 % 101);
    sqlite3_bind_int64(st, 7, DateAdded(i));
    sqlite3_bind_text(st, 8, custom.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 9, i % kSetEvery <= 1 && i + 1 < kAlbums ? i % kSetEvery + 1 : 0);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void EnsureFiles() {
  static bool done = false;
  if (done) return;
  done = true;
  if (fs::exists(Ready())) return;
  BuildCatalog();
  BuildSqlite();
  std::ofstream(Ready()) << "ready\n";
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// ---- The page the control sits on, and its host ----

class BenchHost final : public ComObject<BenchHost, tarvik::ICatalogHost> {
 public:
  ComPtr<tarvik::ICatalogDatabase> database;
  HRESULT GetDatabase(tarvik::ICatalogDatabase** out) override {
    *out = database.Get();
    if (*out) (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
  }
  HRESULT AttachControl(IUnknown*) override { return S_OK; }
  HRESULT DetachControl(IUnknown*) override { return S_OK; }
  HRESULT OnContextMenu(const QPoint*) override { return S_OK; }
  HRESULT DragOverItem(DWORD, const QMimeData*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DropOnItem(DWORD, const QMimeData*) override { return E_NOTIMPL; }
  HRESULT SetStatusText(BSTR text, LONG) override {
    SysFreeString(text);
    return S_OK;
  }
  HRESULT ShouldRestorePageState(BOOL* restore) override {
    *restore = FALSE;
    return S_OK;
  }
  HRESULT ExecCommand(LONG) override { return S_OK; }
  HRESULT OnSelectionChanged() override { return S_OK; }
  HRESULT IsItemMarked(DWORD, LONG) override { return S_FALSE; }
  HRESULT CanShowQuickView() override { return S_OK; }
  HRESULT SetRating(DWORD, LONG, LONG) override { return S_OK; }
  HRESULT GetLayouts(BYTE**, DWORD*) override { return E_FAIL; }
  HRESULT SetLayouts(const BYTE*, DWORD) override { return S_OK; }
};

class BenchSite final : public ComObject<BenchSite, tarvik::IAlbumListSite> {
 public:
  std::string url;
  ComPtr<IUnknown> external;
  HRESULT GetUrl(BSTR* out) override {
    *out = SysAllocStringUtf8(url);
    return S_OK;
  }
  HRESULT Navigate(BSTR) override { return S_OK; }
  HRESULT GetExternal(IUnknown** out) override {
    *out = external.Get();
    if (*out) (*out)->AddRef();
    return *out ? S_OK : E_NOINTERFACE;
  }
};

// One control on the catalog's page inside a window of its own (never shown on a screen).
struct ControlOnPage {
  ControlOnPage() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(kWidth, kHeight);
    window.show();
    auto engine = tarvik::CTKDatabase::Make();
    engine->QueryInterface(tarvik::ICatalogDatabase::kIid, reinterpret_cast<void**>(database.ReleaseAndGetAddressOf()));
    if (FAILED(database->Open(Utf8ToUtf16(CatalogFile().string()).c_str(), TRUE))) std::abort();
    host = BenchHost::Make();
    host->database = database;
    site = BenchSite::Make();
    site->url = tarvik::BuildCatalogUrl(CatalogFile().string()) + "?term=";
    site->external = ComPtr<IUnknown>(static_cast<tarvik::ICatalogHost*>(host.Get()));
  }
  ~ControlOnPage() { Destroy(); }

  tarvik::CTarvikListCtrl& Create() {
    control = tarvik::CTarvikListCtrl::Create();
    control->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
    QWidget* widget = nullptr;
    if (FAILED(embed->CreateControl(site.Get(), &window, &widget)) || !widget) std::abort();
    widget->setGeometry(0, 0, kWidth, kHeight);
    embed->SetExtent(kWidth, kHeight);
    return *control;
  }
  void Destroy() {
    if (embed) embed->DestroyControl();
    embed.Reset();
    control.Reset();
  }

  QWidget window;
  ComPtr<tarvik::ICatalogDatabase> database;
  ComPtr<BenchHost> host;
  ComPtr<BenchSite> site;
  ComPtr<tarvik::CTarvikListCtrl> control;
  ComPtr<tarvik::IAlbumListControl> embed;
};

// ---- The reference: the same rows in a Qt model ----

enum RefColumn { kRefTitle, kRefArtist, kRefYear, kRefCategory, kRefRating, kRefAdded, kRefCustom, kRefColumns };

struct TableOnModel {
  TableOnModel() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(kWidth, kHeight);
    window.show();
  }
  void Load(bool tree = false) {
    model = std::make_unique<QStandardItemModel>(0, kRefColumns);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(SqliteFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT title, artist, year, category, rating, added, custom1, setpos FROM albums", -1, &st,
                       nullptr);
    QStandardItem* parent = nullptr;
    while (sqlite3_step(st) == SQLITE_ROW) {
      QList<QStandardItem*> row;
      for (int c : {0, 1}) row << new QStandardItem(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
      auto* year = new QStandardItem;
      year->setData(sqlite3_column_int(st, 2), Qt::DisplayRole);
      row << year << new QStandardItem(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))));
      auto* rating = new QStandardItem;
      rating->setData(sqlite3_column_int(st, 4), Qt::DisplayRole);
      auto* added = new QStandardItem;
      added->setData(static_cast<qlonglong>(sqlite3_column_int64(st, 5)), Qt::DisplayRole);
      row << rating << added << new QStandardItem(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 6))));
      const int setPosition = sqlite3_column_int(st, 7);
      if (tree && setPosition == 1) {
        // The set's row, with its discs under it, as a tree would show a set.
        QList<QStandardItem*> set;
        for (QStandardItem* item : row) set << item->clone();
        model->appendRow(set);
        parent = set.front();
        parent->appendRow(row);
      } else if (tree && setPosition == 2 && parent) {
        parent->appendRow(row);
      } else {
        model->appendRow(row);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (tree) {
      treeView = std::make_unique<QTreeView>(&window);
      treeView->setUniformRowHeights(true);
      treeView->setModel(model.get());
      treeView->setGeometry(0, 0, kWidth, kHeight);
    } else {
      view = std::make_unique<QTableView>(&window);
      view->setModel(model.get());
      view->setGeometry(0, 0, kWidth, kHeight);
    }
  }
  QWidget window;
  std::unique_ptr<QStandardItemModel> model;
  std::unique_ptr<QTableView> view;
  std::unique_ptr<QTreeView> treeView;
};

// The plainest fast model someone would write: the rows in a vector, a QAbstractTableModel that
// answers the display role from it, on a QTableView.
struct PlainRow {
  QString title, artist;
  int year = 0;
  QString category;
  int rating = 0;
  qlonglong added = 0;
  QString custom;
};

class PlainAlbumModel final : public QAbstractTableModel {
 public:
  std::vector<PlainRow> rows;
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRefColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const PlainRow& row = rows[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
      case kRefTitle: return row.title;
      case kRefArtist: return row.artist;
      case kRefYear: return row.year;
      case kRefCategory: return row.category;
      case kRefRating: return row.rating;
      case kRefAdded: return row.added;
      default: return row.custom;
    }
  }
};

struct TableOnPlainModel {
  TableOnPlainModel() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(kWidth, kHeight);
    window.show();
  }
  void Load() {
    model = std::make_unique<PlainAlbumModel>();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(SqliteFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT title, artist, year, category, rating, added, custom1 FROM albums", -1, &st, nullptr);
    const auto text = [&](int c) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
    while (sqlite3_step(st) == SQLITE_ROW)
      model->rows.push_back({text(0), text(1), sqlite3_column_int(st, 2), text(3), sqlite3_column_int(st, 4),
                             static_cast<qlonglong>(sqlite3_column_int64(st, 5)), text(6)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    view = std::make_unique<QTableView>(&window);
    view->setModel(model.get());
    view->setGeometry(0, 0, kWidth, kHeight);
  }
  QWidget window;
  std::unique_ptr<PlainAlbumModel> model;
  std::unique_ptr<QTableView> view;
};

// ---- Load ----

// The control made on its page, each iteration; the rows it shows are counted.
void LoadOnPage(benchmark::State& state) {
  ControlOnPage page;
  for (auto _ : state) {
    tarvik::CTarvikListCtrl& c = page.Create();
    benchmark::DoNotOptimize(c.listView.GetItemCount());
    state.PauseTiming();
    state.counters["rows"] = c.listView.GetItemCount();
    page.Destroy();
    state.ResumeTiming();
  }
}

void BM_LoadList(benchmark::State& state) {
  EnsureFiles();
  LoadOnPage(state);
}

// A stopped restore of the catalog that cannot be settled, beside it for as long as this lives: the
// catalog is the old one, its restored copy and its old covers folder are gone, the new covers
// folder is there. Every lock of the catalog meets the journal; the catalog is read-only.
class UnsettledRestore {
 public:
  UnsettledRestore() {
    const std::string catalog = CatalogFile().string();
    const std::string covers = (Dir() / "albums_covers").string();
    fs::remove_all(covers);
    plan_ = vlmimg::PlanRestore(catalog, covers, "b3nch");
    if (vlmimg::WriteRestoreJournal(plan_) != 0 || vlmimg::MakeNewCoversFolder(plan_) != 0 ||
        vlmimg::PrintOf(catalog, &plan_.oldCatalogPrint) != 0)
      std::abort();
    plan_.newCatalogPrint = {true, 1, 1};
    plan_.swapsCovers = plan_.oldCoversPresent = true;
    plan_.state = vlmimg::RestoreJournal::State::kCommitted;
    if (vlmimg::WriteRestoreJournal(plan_) != 0) std::abort();
  }
  ~UnsettledRestore() {
    fs::remove(vlmimg::RestoreJournalPath(plan_.catalog));
    fs::remove_all(plan_.newCovers);
  }

 private:
  vlmimg::RestoreJournal plan_;
};

// The same load with such a restore beside the catalog.
void BM_LoadList_UnsettledRestore(benchmark::State& state) {
  EnsureFiles();
  const UnsettledRestore unsettled;
  LoadOnPage(state);
}

void BM_LoadList_PlainModel(benchmark::State& state) {
  EnsureFiles();
  for (auto _ : state) {
    TableOnPlainModel table;
    table.Load();
    benchmark::DoNotOptimize(table.model->rowCount());
    state.PauseTiming();
    state.counters["rows"] = table.model->rowCount();
    table.view.reset();
    table.model.reset();
    state.ResumeTiming();
  }
}

void BM_LoadList_QTableView(benchmark::State& state) {
  EnsureFiles();
  for (auto _ : state) {
    TableOnModel table;
    table.Load();
    benchmark::DoNotOptimize(table.model->rowCount());
    state.PauseTiming();
    state.counters["rows"] = table.model->rowCount();
    table.view.reset();
    table.model.reset();
    state.ResumeTiming();
  }
}

// ---- Sort ----

// Columns of the table: artist 1, date added 31, the first custom field 43.
void BM_Sort(benchmark::State& state) {
  EnsureFiles();
  ControlOnPage page;
  tarvik::CTarvikListCtrl& c = page.Create();
  const int column = static_cast<int>(state.range(0));
  // The first sort by a column the list did not show loads its values from the catalog: timed
  // once on its own; the iterations time the sort itself.
  const auto start = std::chrono::steady_clock::now();
  c.sortKeyCount = 1;
  c.sortKeys[0] = column;
  c.itemStore.RequestColumns(1, c.sortKeys.data());
  c.Resort();
  state.counters["first_sort_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  bool descending = true;
  for (auto _ : state) {
    c.sortKeyCount = 1;
    c.sortKeys[0] = descending ? ~column : column;
    descending = !descending;
    c.Resort();
  }
  state.counters["rows"] = c.listView.GetItemCount();
}

void BM_Sort_QStandardItemModel(benchmark::State& state) {
  EnsureFiles();
  TableOnModel table;
  table.Load();
  const int column = static_cast<int>(state.range(0));
  bool descending = false;
  for (auto _ : state) {
    table.model->sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    descending = !descending;
  }
  state.counters["rows"] = table.model->rowCount();
}

// ---- Scroll a screen and paint it ----

void BM_ScrollScreen(benchmark::State& state) {
  EnsureFiles();
  ControlOnPage page;
  tarvik::CTarvikListCtrl& c = page.Create();
  QWidget* list = c.Widget();
  QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
  const int perPage = c.listView.GetCountPerPage();
  int line = 0;
  for (auto _ : state) {
    line = line + perPage < c.listView.GetItemCount() - perPage ? line + perPage : 0;
    c.listView.SetTopLine(line);
    static_cast<tarvik::AlbumListWidget*>(list)->SyncLayout();
    list->render(&image);
  }
  state.counters["rows_per_screen"] = perPage;
}

void BM_ScrollScreen_QTableView(benchmark::State& state) {
  EnsureFiles();
  TableOnModel table;
  table.Load();
  QImage image(table.view->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = table.view->verticalScrollBar();
  for (auto _ : state) {
    bar->setValue(bar->value() + bar->pageStep() < bar->maximum() ? bar->value() + bar->pageStep() : 0);
    table.view->render(&image);
  }
}

// ---- Expand every set ----

void BM_ExpandEverySet(benchmark::State& state) {
  EnsureFiles();
  ControlOnPage page;
  tarvik::CTarvikListCtrl& c = page.Create();
  std::vector<DWORD> sets;
  for (DWORD id : c.pageItems)
    if (tarvik::IsGroupRowId(id)) sets.push_back(id);
  for (auto _ : state) {
    for (DWORD id : sets) c.listView.ToggleSet(c.listView.FindItemData(id), 1);
    state.PauseTiming();
    for (DWORD id : sets) c.listView.ToggleSet(c.listView.FindItemData(id), 2);
    state.ResumeTiming();
  }
  state.counters["sets"] = static_cast<double>(sets.size());
}

void BM_ExpandEverySet_QTreeView(benchmark::State& state) {
  EnsureFiles();
  TableOnModel tree;
  tree.Load(true);
  for (auto _ : state) {
    tree.treeView->expandAll();
    QApplication::processEvents();
    state.PauseTiming();
    tree.treeView->collapseAll();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

// ---- Thumbnails ----

std::vector<DWORD> CoverIds() {
  std::vector<DWORD> ids;
  for (int i = 0; i < kAlbums && static_cast<int>(ids.size()) < kThumbnailsPerRun; i += kCoverEvery) ids.push_back(AlbumId(i));
  return ids;
}

void BM_Thumbnails(benchmark::State& state) {
  EnsureFiles();
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Open(CatalogFile().string(), true, false))) std::abort();
  const std::vector<DWORD> ids = CoverIds();
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<tarvik::CThumbnailCache>(80, TRUE);
    cache->EnsureImageList();
    state.ResumeTiming();
    for (DWORD id : ids) benchmark::DoNotOptimize(tarvik::LoadThumbnail(cache.get(), 80, db.Get(), id, 0xFFFFFF));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

void BM_Thumbnails_QImage(benchmark::State& state) {
  EnsureFiles();
  std::vector<QByteArray> covers;
  for (int i = 0; i < kAlbums && static_cast<int>(covers.size()) < kThumbnailsPerRun; i += kCoverEvery) {
    const std::string bytes = Cover(i);
    covers.push_back(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  for (auto _ : state) {
    for (const QByteArray& bytes : covers) {
      const QImage image = QImage::fromData(bytes).scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      benchmark::DoNotOptimize(image.bits());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(covers.size()));
}

// ---- Memory ----

// The first load of its kind in the process, the cold one, is also told on its own
// (first_load_ms): the load benchmarks below report warm loads.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first load of a fresh table of the given kind: its resident growth and its time.
template <typename Table, typename Load>
void MeasureFirstLoad(benchmark::State& state, Load load) {
  EnsureFiles();
  for (auto _ : state) {
    Table table;
    const long before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    load(table);
    state.counters["first_load_ms"] = MillisecondsSince(start);
    state.counters["resident_MB"] = static_cast<double>(ResidentBytes() - before) / (1024.0 * 1024.0);
  }
}

void BM_Memory(benchmark::State& state) {
  MeasureFirstLoad<ControlOnPage>(state, [](ControlOnPage& page) { page.Create(); });
}

void BM_Memory_QTableView(benchmark::State& state) {
  MeasureFirstLoad<TableOnModel>(state, [](TableOnModel& table) { table.Load(); });
}

void BM_Memory_PlainModel(benchmark::State& state) {
  MeasureFirstLoad<TableOnPlainModel>(state, [](TableOnPlainModel& table) { table.Load(); });
}

// Memory first: it measures growth, which the caches of the other benchmarks would hide.
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_QTableView)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_PlainModel)->Iterations(1)->Unit(benchmark::kMillisecond);
// Warm loads, one a repetition, so that the median leaves a slow outlier out.
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_LoadList_UnsettledRestore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_LoadList_PlainModel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_LoadList_QTableView)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Sort)->Arg(1)->Arg(31)->Arg(43)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_QStandardItemModel)->Arg(kRefArtist)->Arg(kRefAdded)->Arg(kRefCustom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollScreen_QTableView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandEverySet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandEverySet_QTreeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnails_QImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Off screen, and with fresh settings of the run's own: a sort or a column layout the control
  // saved in an earlier run would change what this one loads and sorts.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  vlmbench::UseFreshSettings();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double list = reporter.Real("BM_LoadList/iterations:1/repeats:7");
  std::printf("album list of %d albums, warm load (medians of the repetitions)\n", kAlbums);
  for (const auto& [what, name] : {std::pair{"plain QAbstractTableModel", "BM_LoadList_PlainModel/iterations:1/repeats:7"},
                                   std::pair{"QStandardItemModel", "BM_LoadList_QTableView/iterations:1/repeats:7"}})
    if (list > 0 && reporter.Real(name) > 0)
      std::printf("  control / %-27s %5.2fx (%.1f / %.1f ms)\n", what, list / reporter.Real(name), list,
                  reporter.Real(name));
  return 0;
}
