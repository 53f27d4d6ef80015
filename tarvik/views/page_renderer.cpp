#include "views/page_renderer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "engine/catalog_server_app.h"
#include "engine/engine_log.h"
#include "engine/tk_database.h"
#include "plat/com/vlm_codes.h"
#include "plat/registry/hive_stamp.h"
#include "plat/registry/registry.h"
#include "views/artist_context.h"
#include "views/catalog_template_page.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/field_values.h"
#include "views/kept_sections.h"
#include "views/link_builder.h"
#include "views/protocol_impl.h"
#include "views/query_page.h"
#include "views/report_page.h"
#include "views/view_failure.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"

using namespace plat;

namespace tarvik {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// One section of the theme's page template, loaded and expanded, with the style model that the
// link builder takes over.
struct LoadedSection {
  vlmimg::CTemplateFile file;
  std::unique_ptr<char, FreeDeleter> body;
  // A kept section's text is handed out as it is kept (immutable, shared) instead of copied.
  std::shared_ptr<const KeptSection> kept;
  int length = 0;
  std::string pathUsed;
  vlmimg::StyleModelPtr model;
  BOOL newerModel = FALSE;

  const char* Text() const { return kept ? kept->text.c_str() : body.get(); }
};

// The section as it was expanded for an earlier page, when the package file is the same and the
// theme's settings give its style model the same values now.
bool LoadKeptSection(const std::string& key, const std::shared_ptr<const void>& package,
                     const std::optional<std::uint64_t>& settingsStamp, LoadedSection* out) {
  const std::shared_ptr<const KeptSection> kept = FindKeptSection(key, package);
  if (!kept) return false;
  vlmimg::StyleModelPtr model;
  if (kept->model) {
    model.reset(vlmimg::CopyStyleModel(kept->model.get()));
    if (!model) return false;
    // The kept model holds the values read after the kept stamp: with the same stamp they stand.
    const bool unchanged = settingsStamp && kept->stamped && kept->settingsStamp == *settingsStamp;
    if (!unchanged) {
      if (HKEY settings = OpenThemeSettingsKey(out->file)) vlmimg::LoadStyleModel(model.get(), settings, TRUE);
      if (vlmimg::StyleModelValues(model.get()) != kept->values) return false;
      if (settingsStamp) {
        // Another setting changed: the values of this section still stand under the new stamp.
        auto restamped = std::make_shared<KeptSection>(*kept);
        restamped->stamped = true;
        restamped->settingsStamp = *settingsStamp;
        KeepSection(key, std::move(restamped));
      }
    }
  }
  out->body.reset();
  out->length = static_cast<int>(kept->text.size());
  out->kept = kept;
  out->pathUsed = kept->pathUsed;
  out->newerModel = kept->newerModel;
  out->model = std::move(model);
  return true;
}

// FALSE when the section is not in the template.
bool LoadSection(const char* section, LoadedSection* out) {
  // Taken before the settings are read (the theme's name first): a change in between gives a later
  // page another stamp, so nothing kept under this one is taken for the new settings.
  std::optional<std::uint64_t> settingsStamp;
  if (std::uint64_t stamp = 0; plat::RegGetHiveStamp(plat::HKEY_CURRENT_USER, &stamp) == plat::ERROR_SUCCESS)
    settingsStamp = stamp;
  out->file.SetPath(GetThemeTemplatePath(settingsStamp));
  out->file.SetMode(vlmimg::CTemplateFile::kUiMode);
  // Taken before the section is read, for the same reason: a file that changes in between gives a
  // later page another package, so the text kept here is never taken for the new file's.
  const std::shared_ptr<const void> package = out->file.CurrentPackage();
  const std::string key = KeptSectionKey(out->file, section);
  if (package && LoadKeptSection(key, package, settingsStamp, out)) return true;
  char* body = nullptr;
  int length = 0, linesBefore = 0;
  vlmimg::StyleNode* model = nullptr;
  BOOL pageFile = FALSE;
  if (!out->file.LoadPage(section, &body, &length, &linesBefore, &out->pathUsed, &model, &pageFile)) return false;
  out->body.reset(body);
  out->kept.reset();
  out->model.reset(model);
  out->length = length;
  out->newerModel = out->file.HasNewerModel();
  if (out->model) {
    if (HKEY key = OpenThemeSettingsKey(out->file)) vlmimg::LoadStyleModel(out->model.get(), key, TRUE);
  }
  char* expanded = out->body.release();
  const BOOL ok = out->file.ExpandVariables(&expanded, &out->length, out->model.get(), linesBefore);
  out->body.reset(expanded);
  if (!ok) throw ViewFailure(VLM_E_TEMPLATE);
  if (package && !pageFile) {
    auto kept = std::make_shared<KeptSection>();
    kept->package = package;
    kept->values = vlmimg::StyleModelValues(out->model.get());
    kept->text.assign(out->body.get(), static_cast<std::size_t>(out->length));
    kept->pathUsed = out->pathUsed;
    kept->newerModel = out->newerModel;
    kept->model = SharedStyleModelCopy(out->model.get());
    kept->stamped = settingsStamp.has_value();
    kept->settingsStamp = settingsStamp.value_or(0);
    if (!out->model || kept->model) KeepSection(key, std::move(kept));
  }
  return true;
}

void LoadSectionOrFail(const char* section, LoadedSection* out) {
  if (!LoadSection(section, out)) throw ViewFailure(VLM_E_TEMPLATE_SECTION_MISSING);
}

// The first section of `sections` that the template has.
void LoadFirstSection(std::initializer_list<const char*> sections, LoadedSection* out) {
  for (const char* section : sections)
    if (LoadSection(section, out)) return;
  throw ViewFailure(VLM_E_TEMPLATE_SECTION_MISSING);
}

// A page is written in some six hundred small pieces (its text between tags, each value, each
// link) by the page and the contexts that share its output. They gather here and go into the
// response in one piece, at the end of the run or before anything asks the response itself.
class GatheredOutput final : public plat::ByteStream {
 public:
  explicit GatheredOutput(MemoryFile* target) : target_(target) {}
  ~GatheredOutput() override {
    try {
      Flush();
    } catch (...) {
      // Only when the page ended by an exception: its caller reports that failure instead.
    }
  }
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    Flush();
    return target_->Read(buffer, count);
  }
  void Write(const void* data, std::size_t count) override {
    if (count <= std::size_t(end_ - next_)) {
      std::memcpy(next_, data, count);
      next_ += count;
      return;
    }
    Flush();
    if (count >= kBlock) {
      target_->Write(data, count);
      return;
    }
    if (!block_) {
      block_.reset(new char[kBlock]);  // not zero-filled: every byte is written before it is read
      next_ = block_.get();
      end_ = next_ + kBlock;
    }
    std::memcpy(next_, data, count);
    next_ += count;
  }
  std::uint64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    Flush();
    return target_->Seek(offset, origin);
  }
  std::uint64_t Length() override {
    Flush();
    return target_->Length();
  }
  void Flush() {
    if (!block_ || next_ == block_.get()) return;
    const std::size_t count = std::size_t(next_ - block_.get());
    next_ = block_.get();
    target_->Write(block_.get(), count);
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  MemoryFile* target_;
  std::unique_ptr<char[]> block_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Runs a page into the response; a failed run leaves the error page of its code there instead.
void RunPage(CCatalogTemplatePage& page, const LoadedSection& section, MemoryFile* response,
             const std::function<plat::BOOL()>& run) {
  page.SetName(section.pathUsed);
  plat::BOOL ran = plat::FALSE;
  {
    GatheredOutput gathered(response);
    page.SetOutput(&gathered);
    try {
      ran = run();
      gathered.Flush();
    } catch (...) {
      page.SetOutput(response);
      throw;
    }
    page.SetOutput(response);
  }
  if (ran) {
    std::string joined;
    {
      const auto bytes = response->Bytes();
      if (JoinTitleLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &joined)) {
        response->Seek(0, SeekOrigin::kBegin);
        response->Write(joined.data(), joined.size());
        response->SetLength(joined.size());
      }
    }
    // The contexts write UTF-8; the bytes go out in the set the page's meta line declared, with
    // characters the set cannot hold as references, so the browser reads what the record holds.
    if (page.DeclaredCharset().empty()) return;
    const auto bytes = response->Bytes();
    const std::string_view written(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (PageKeepsItsBytes(written, page.DeclaredCharset())) return;
    const std::string encoded = EncodePageForCharset(written, page.DeclaredCharset());
    response->Seek(0, SeekOrigin::kBegin);
    response->Write(encoded.data(), encoded.size());
    response->SetLength(encoded.size());
    return;
  }
  // The page's reader gets the short text of the failure. The engine's message names the
  // template's path and its excerpt shows the template's source: both go to the library's log,
  // for the template's author.
  qCDebug(lcTarvik).nospace() << "the page template " << QString::fromStdString(section.pathUsed) << " failed (0x"
                              << Qt::hex << static_cast<std::uint32_t>(page.GetErrorCode()) << Qt::dec
                              << "): " << QString::fromStdString(page.GetErrorMessage()) << "\n"
                              << QString::fromStdString(page.GetErrorContext());
  const std::string errorPage = FormatErrorPage(page.GetErrorCode());
  response->Seek(0, SeekOrigin::kBegin);
  response->Write(errorPage.data(), errorPage.size());
  response->SetLength(errorPage.size());
}

template <class F>
HRESULT Guard(F&& body) {
  try {
    body();
    return S_OK;
  } catch (...) {
    return ViewCodeOfCurrentException();
  }
}

// The records of a list of discs, released when it goes.
class OpenedDiscs {
 public:
  ~OpenedDiscs() {
    for (DiscEntry& entry : entries_)
      if (entry.record) entry.record->Release();
  }
  void Add(ICatalogRecord* record, DWORD id) { entries_.push_back({record, id}); }
  std::vector<DiscEntry>& Entries() { return entries_; }

 private:
  std::vector<DiscEntry> entries_;
};

// Opens a disc record; a failure ends the renderer with the database's code.
ICatalogRecord* OpenDisc(CTKDatabase* database, DWORD id) {
  ICatalogRecord* record = nullptr;
  const HRESULT hr = database->GetRecord(2, id, 1, &record);
  if (FAILED(hr)) throw ViewFailure(hr);
  if (!record) throw ViewFailure(VLM_E_RECORD_NOT_FOUND);
  return record;
}

std::string ReadWholeFile(const std::string& path, bool* ok) {
  *ok = false;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  *ok = true;
  return bytes;
}

void WriteAll(MemoryFile* response, const std::string& bytes) {
  response->Seek(0, SeekOrigin::kBegin);
  response->Write(bytes.data(), bytes.size());
  response->SetLength(bytes.size());
}

}  // namespace

HRESULT RenderStartPage(CTKDatabase* database, const std::string&, MemoryFile* response) {
  if (!database || !response) return E_INVALIDARG;
  return Guard([&] {
    LoadedSection section;
    LoadSectionOrFail(kSectionStart, &section);
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    links.SetSetFlag(false);
    CDiscCollection discs(database);
    CCollectionPage page(section.Text(), section.length, &links, section.newerModel, &discs,
                         nullptr);
    RunPage(page, section, response, [&] { return page.Run(); });
  });
}

HRESULT RenderAlbumPage(BOOL quickView, CTKDatabase* database, const std::string& databasePath, MemoryFile* response,
                        const DWORD* discIds, int idCount, BOOL setFlag) {
  if (!database || !response || !discIds || idCount < 1 || databasePath.empty()) return E_INVALIDARG;
  return Guard([&] {
    std::vector<DWORD> ids(discIds, discIds + idCount);
    OpenedDiscs discs;
    std::map<std::uint32_t, ICatalogRecord*> handedOver;
    struct ReleaseHandedOver {
      std::map<std::uint32_t, ICatalogRecord*>& records;
      ~ReleaseHandedOver() {
        for (auto& [id, record] : records)
          if (record) record->Release();
      }
    } releaseHandedOver{handedOver};
    if (setFlag) {
      std::uint32_t count = 0;
      std::uint32_t* setIds = nullptr;
      if (SUCCEEDED(database->GetVolumeSet(ids.front(), &count, &setIds, &handedOver)) && setIds && count > 0) {
        ids.assign(setIds, setIds + count);
      }
      CoTaskMemFree(setIds);
    }
    for (DWORD id : ids) {
      auto found = handedOver.find(id);
      if (found != handedOver.end() && found->second) {
        found->second->AddRef();
        discs.Add(found->second, id);
      } else {
        discs.Add(OpenDisc(database, id), id);
      }
    }
    LoadedSection section;
    if (quickView) {
      LoadFirstSection({kSectionAlbumQuickView, kSectionAlbum}, &section);
    } else {
      LoadSectionOrFail(kSectionAlbum, &section);
    }
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    links.SetSetFlag(false);
    CDiscCollection collection(database);
    CCollectionPage page(section.Text(), section.length, &links, section.newerModel, &collection,
                         nullptr);
    RunPage(page, section, response, [&] {
      return page.RunAlbumPage(discs.Entries().data(), static_cast<int>(discs.Entries().size()), nullptr);
    });
  });
}

HRESULT RenderTrackPage(BOOL quickView, CTKDatabase* database, const std::string& databasePath, MemoryFile* response,
                        DWORD discId, int trackIndex) {
  if (!database || !response || discId == 0 || discId == 0xFFFFFFFF || databasePath.empty()) return E_INVALIDARG;
  return Guard([&] {
    OpenedDiscs discs;
    discs.Add(OpenDisc(database, discId), discId);
    LoadedSection section;
    if (quickView) {
      LoadFirstSection({kSectionTrackQuickView, kSectionTrack}, &section);
    } else {
      LoadSectionOrFail(kSectionTrack, &section);
    }
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    // Album links on a track page lead to the whole set.
    links.SetSetFlag(true);
    CDiscCollection collection(database);
    CCollectionPage page(section.Text(), section.length, &links, section.newerModel, &collection,
                         nullptr, true);
    RunPage(page, section, response, [&] { return page.RunTrackPage(discs.Entries().data(), 1, trackIndex); });
  });
}

HRESULT RenderQueryPage(CTKDatabase* database, const std::string& databasePath, const CatalogRequest* request,
                        MemoryFile* response) {
  if (!database || !response || !request || databasePath.empty()) return E_INVALIDARG;
  const HRESULT hr = Guard([&] {
    LoadedSection section;
    LoadSectionOrFail(kSectionQuery, &section);
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    CQueryPage page(section.Text(), section.length, &links, section.newerModel, database, request);
    RunPage(page, section, response, [&] { return page.Run(); });
  });
  return hr == E_UNEXPECTED ? VlmSiteCode(0x96) : hr;
}

HRESULT RenderArtistPage(CTKDatabase* database, const std::string& databasePath, const CatalogRequest* request,
                         BOOL composer, MemoryFile* response) {
  if (!database || !response || !request || databasePath.empty()) return E_INVALIDARG;
  const HRESULT hr = Guard([&] {
    LoadedSection section;
    LoadSectionOrFail(kSectionArtist, &section);
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    CArtistContext page(section.Text(), section.length, &links, section.newerModel, nullptr);
    page.SetArtist(database, request->nameText.c_str(), nullptr, composer);
    RunPage(page, section, response, [&] { return page.Run(); });
  });
  return hr == E_UNEXPECTED ? VlmSiteCode(0x96) : hr;
}

HRESULT RenderReportPage(CTKDatabase* database, const std::string& databasePath, DWORD reportField,
                         MemoryFile* response) {
  if (!database || !response || databasePath.empty()) return E_INVALIDARG;
  return Guard([&] {
    LoadedSection section;
    LoadSectionOrFail(kSectionReport, &section);
    CBrowseLinkBuilder links(database, section.model.release(), &section.file);
    CReportPage page(section.Text(), section.length, &links, section.newerModel, database, reportField);
    RunPage(page, section, response, [&] { return page.Run(); });
  });
}

HRESULT RenderStyleSheet(MemoryFile* response) {
  if (!response) return E_INVALIDARG;
  (void)Guard([&] {
    const std::string name = ReadTarvikProfileString(TRUE, "Themes", "CSS", "");
    std::string folder;
    vlmimg::InitDataFolders(FALSE);
    vlmimg::GetTemplatesFolder(folder);
    const std::string path = folder + name;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return;  // the selected file is gone: an empty sheet
    bool ok = false;
    const std::string bytes = name.empty() ? std::string() : ReadWholeFile(path, &ok);
    if (ok) {
      WriteAll(response, bytes);
      return;
    }
    LoadedSection section;
    if (!LoadSection(kSectionStyleSheet, &section)) return;
    WriteAll(response, std::string(section.Text(), static_cast<std::size_t>(section.length)));
  });
  return S_OK;
}

}  // namespace tarvik
