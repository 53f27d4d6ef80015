#include "page_test_support.h"

#include "engine/field_codes.h"

#include <gtest/gtest.h>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

namespace viewstest {

using plat::HRESULT;

RecordWriter::RecordWriter(tarvik::CTKDatabase* db, std::uint32_t id) : id_(id) {
  error_ = db->NewRecord(id, record_.ReleaseAndGetAddressOf());
}

RecordWriter& RecordWriter::Text(std::uint32_t code, int index, const std::string& value) {
  plat::Variant v(value);
  if (plat::SUCCEEDED(error_)) error_ = record_->SetField(code, index, &v);
  return *this;
}

RecordWriter& RecordWriter::Number(std::uint32_t code, int index, std::int32_t value) {
  plat::Variant v(plat::LONG{value});
  if (plat::SUCCEEDED(error_)) error_ = record_->SetField(code, index, &v);
  return *this;
}

RecordWriter& RecordWriter::Blob(std::uint32_t code, int index, const Bytes& value) {
  plat::Variant v{std::span<const plat::BYTE>(value)};
  if (plat::SUCCEEDED(error_)) error_ = record_->SetField(code, index, &v);
  return *this;
}

RecordWriter& RecordWriter::Credits(std::uint32_t code, const vlmimg::CCreditArray& credits) {
  plat::Variant v;
  EXPECT_TRUE(vlmimg::CreditsToVariant(&credits, &v));
  if (plat::SUCCEEDED(error_)) error_ = record_->SetField(code, 0, &v);
  return *this;
}

RecordWriter& RecordWriter::Lineup(std::uint32_t code, const vlmimg::CLineupArray& lineup) {
  plat::Variant v;
  EXPECT_TRUE(vlmimg::LineupToVariant(&lineup, &v));
  if (plat::SUCCEEDED(error_)) error_ = record_->SetField(code, 0, &v);
  return *this;
}

RecordWriter& RecordWriter::Picture(const char16_t* name, const Bytes& bytes) {
  if (plat::SUCCEEDED(error_))
    error_ = record_->SetPicture(reinterpret_cast<const plat::WCHAR*>(name), 0, bytes.data(),
                                 static_cast<plat::ULONG>(bytes.size()));
  return *this;
}

RecordWriter& RecordWriter::Tracks(const std::vector<std::string>& titles, int frames) {
  Number(tarvik::kFieldTrackCount, 0, static_cast<std::int32_t>(titles.size()));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!titles[i].empty()) Text(tarvik::kFieldTrackTitle, int(i + 1), titles[i]);
    Number(tarvik::kFieldTrackTime, int(i + 1), frames);
  }
  return *this;
}

HRESULT RecordWriter::Save() {
  if (plat::FAILED(error_)) return error_;
  const tarvik::RecordHeader header{id_, 0, 0};
  HRESULT hr = record_->SetHeader(&header);
  return plat::FAILED(hr) ? hr : record_->Save();
}

plat::ComPtr<tarvik::CTKDatabase> NewPageCatalog(const std::filesystem::path& file) {
  auto db = tarvik::CTKDatabase::Make();
  EXPECT_EQ(db->Create(file.string()), plat::S_OK);
  return db;
}

std::uint32_t AddArtist(tarvik::CTKDatabase* db, std::uint32_t id,
                        const std::vector<std::pair<std::u16string, int>>& names) {
  std::vector<tarvik::ArtistNameIn> in;
  for (const auto& [name, flags] : names) in.push_back({reinterpret_cast<const plat::WCHAR*>(name.c_str()), flags});
  std::vector<plat::LONG> results(names.size());
  EXPECT_EQ(db->SetArtistNames(tarvik::kFieldArtist, plat::FALSE, id, plat::DWORD(in.size()), in.data(),
                               results.data()),
            plat::S_OK);
  return id;
}

Bytes WebShortcutBlob(std::uint32_t version, const std::vector<std::vector<std::string>>& entries) {
  plat::MemoryFile file;
  plat::Archive archive(file, plat::Archive::Mode::kStore);
  archive.WriteU32(version);
  archive.WriteU32(std::uint32_t(entries.size()));
  for (const auto& e : entries) {
    for (const std::string& text : e) archive.WriteString(text);
    if (version == 257) archive.WriteU32(7);
  }
  const auto bytes = file.Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

Bytes MakeJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  std::vector<vlmimg::BYTE> bits(vlmimg::DibStride(info.bmiHeader) * std::size_t(height), 0x80);
  vlmimg::MallocBytes jpeg;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 80));
  return Bytes(jpeg.get(), jpeg.get() + length);
}

namespace {
std::string Ids(int count, const tarvik::DiscEntry* const* discs) {
  std::string ids;
  for (int i = 0; i < count; ++i) ids += (i ? "," : "") + plat::Format("%08x", unsigned(discs[i]->id));
  return ids;
}
}  // namespace

plat::BOOL FakeLinkBuilder::Answer(std::string call, std::string markup, std::string* out) {
  calls.push_back(std::move(call));
  *out = answer ? std::move(markup) : std::string();
  return answer;
}

plat::BOOL FakeLinkBuilder::AlbumLink(int n, const tarvik::DiscEntry* const* d, const tarvik::GroupEntry* g,
                                      std::string* out) {
  return Answer("AlbumLink " + std::to_string(n) + (g ? " group" : ""), "<a href=\"album:" + Ids(n, d) + "\">", out);
}
plat::BOOL FakeLinkBuilder::CoverLink(int n, const tarvik::DiscEntry* const* d, std::string* out) {
  return Answer("CoverLink " + std::to_string(n), "<a href=\"cover:" + Ids(n, d) + "\">", out);
}
plat::BOOL FakeLinkBuilder::PhotoLink(const tarvik::DiscEntry* artist, std::string* out) {
  if (!artist) {
    calls.push_back("PhotoLink none");
    out->clear();
    return plat::FALSE;
  }
  return Answer("PhotoLink", plat::Format("<a href=\"photo:%08x\">", unsigned(artist->id)), out);
}
plat::BOOL FakeLinkBuilder::CoverImage(int n, const tarvik::DiscEntry* const* d, int w, int h, const plat::BYTE*,
                                       plat::DWORD, plat::BOOL full, std::string* out) {
  const std::string call = plat::Format("CoverImage %dx%d natural=%d", w, h, int(full));
  return Answer(call, "<img src=\"cover:" + Ids(n, d) + plat::Format("\" width=%d height=%d>", w, h), out);
}
plat::BOOL FakeLinkBuilder::PhotoImage(int, const tarvik::DiscEntry* const* e, int w, int h, const plat::BYTE*,
                                       plat::DWORD, plat::BOOL full, const char* name, std::string* out) {
  const std::string call = plat::Format("PhotoImage %dx%d natural=%d %s", w, h, int(full), name ? name : "");
  return Answer(call, plat::Format("<img src=\"photo:%08x\" width=%d height=%d>", unsigned(e[0]->id), w, h), out);
}
plat::BOOL FakeLinkBuilder::TrackLink(int n, const tarvik::DiscEntry* const* d, int disc, int track,
                                      std::string* out) {
  return Answer(plat::Format("TrackLink %d %d", disc, track), plat::Format("<a href=\"track:%d:%d\">", disc, track),
                out);
}
plat::BOOL FakeLinkBuilder::MediaLink(int n, const tarvik::DiscEntry* const* d, int disc, int track, int tag,
                                      std::string* out) {
  return Answer(plat::Format("MediaLink %d %d %d", disc, track, tag),
                plat::Format("<a href=\"media:%d:%d:%d\">", disc, track, tag), out);
}
plat::BOOL FakeLinkBuilder::ArtistLink(const char* name, plat::BOOL composer, std::string* out) {
  const std::string who = name ? name : "";
  return Answer(std::string(composer ? "ComposerLink " : "ArtistLink ") + who, "<a href=\"artist\">", out);
}
plat::BOOL FakeLinkBuilder::ArtistInfoLink(const char* name, plat::BOOL composer, std::string* out) {
  const std::string who = name ? name : "";
  return Answer(std::string(composer ? "ComposerInfoLink " : "ArtistInfoLink ") + who, "<a href=\"info\">", out);
}
plat::BOOL FakeLinkBuilder::RootLink(std::string* out) { return Answer("RootLink", "<a href=\"root\">", out); }
plat::BOOL FakeLinkBuilder::HomeLink(std::string* out) { return Answer("HomeLink", "<a href=\"home\">", out); }
plat::BOOL FakeLinkBuilder::GroupLink(const tarvik::GroupEntry& group, std::string* out) {
  return Answer("GroupLink " + group.title.value_or("(none)"), "<a href=\"group\">", out);
}
plat::BOOL FakeLinkBuilder::StyleSheet(vlmimg::CTemplateProcessor*, std::string* out) {
  return Answer("StyleSheet", "<link rel=\"stylesheet\" href=\"style\">", out);
}
plat::BOOL FakeLinkBuilder::WebLink(const char* address, std::string* out) {
  const std::string where = address ? address : "";
  return Answer("WebLink " + where, "<a href=\"web\">", out);
}

std::string RenderPage(tarvik::CCatalogTemplatePage& page, const std::string& tpl) {
  plat::MemoryFile output;
  page.SetOutput(&output);
  page.SetText(tpl.data(), int(tpl.size()));
  const plat::BOOL ok = page.Run();
  page.SetOutput(nullptr);
  if (!ok) return plat::Format("FAILED %08X: %s", unsigned(page.GetErrorCode()), page.GetErrorMessage().c_str());
  const auto bytes = output.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::string English(unsigned id) {
  std::string text;
  plat::LoadString(id, text);
  return text;
}

}  // namespace viewstest
