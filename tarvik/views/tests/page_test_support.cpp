/*
 * Builds catalogs, pictures and link answers for page tests and renders templates to strings. A
 * record is filled through chained setters that stop touching it after the first error, and the
 * final save reports that error. The picture makers assemble PNG bytes by hand or patch an encoded
 * JPEG, so headers and pixel data can be made to disagree. The link builder passes its loggable
 * calls through one helper that records the call and then grants or refuses it. Problems met while
 * building test data are raised as non-fatal test failures, so the helpers still return a value.
 */
#include "page_test_support.h"

#include "engine/field_codes.h"

#include <gtest/gtest.h>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "views/html_escape.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

#include <QByteArray>
#include <string_view>

namespace viewstest {

using plat::HRESULT;

// A failed NewRecord stays in error_, and since every setter checks error_ before using record_, a
// chain can be written without checks in between.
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

// A failed conversion is reported through EXPECT_TRUE but does not enter error_, so Save would not
// return it. Lineup works the same way.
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
  // The cast relies on WCHAR being a 16-bit unit like char16_t.
  if (plat::SUCCEEDED(error_))
    error_ = record_->SetPicture(reinterpret_cast<const plat::WCHAR*>(name), 0, bytes.data(),
                                 static_cast<plat::ULONG>(bytes.size()));
  return *this;
}

// The count goes to index 0 while titles and times are indexed from 1. Titles {"A", ""} with 4500
// frames write count 2, a title at index 1 only, and times at 1 and 2.
RecordWriter& RecordWriter::Tracks(const std::vector<std::string>& titles, int frames) {
  Number(tarvik::kFieldTrackCount, 0, static_cast<std::int32_t>(titles.size()));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!titles[i].empty()) Text(tarvik::kFieldTrackTitle, int(i + 1), titles[i]);
    Number(tarvik::kFieldTrackTime, int(i + 1), frames);
  }
  return *this;
}

HRESULT RecordWriter::Save() {
  // The first error from the constructor or a setter comes back here, and the record is then not
  // saved.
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
  // Binding by reference makes c_str() point into the caller's string, which lives until
  // SetArtistNames has returned; a copy per iteration would be gone by then.
  for (const auto& [name, flags] : names) in.push_back({reinterpret_cast<const plat::WCHAR*>(name.c_str()), flags});
  // The call gets one result slot per name, but only its overall HRESULT is checked.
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
    // Version 257 has one more 32-bit value after each entry's strings; with other versions the
    // next entry follows directly.
    if (version == 257) archive.WriteU32(7);
  }
  const auto bytes = file.Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

Bytes MakeJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // The stride includes the padding of DIB rows to four bytes: 3 pixels take 9 bytes but a stride
  // of 12. Equal bytes in all three channels make the grey.
  std::vector<vlmimg::BYTE> bits(vlmimg::DibStride(info.bmiHeader) * std::size_t(height), 0x80);
  vlmimg::MallocBytes jpeg;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 80));
  return Bytes(jpeg.get(), jpeg.get() + length);
}

namespace {

// Most significant byte first, as PNG stores its integers: 0x01020304 is appended as 01 02 03 04.
// The shift must be signed, since the loop ends when it drops to -8.
void AppendBe32(Bytes* out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void AppendPngChunk(Bytes* png, const char* type, const QByteArray& data) {
  AppendBe32(png, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because a PNG check sum covers the chunk's type and data
  // but not its length.
  const std::size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  AppendBe32(png, Crc32(png->data() + start, png->size() - start));
}

// A PNG of the header's fields over `rows` (each row with its filter byte), compressed.
Bytes PngOf(std::uint32_t width, std::uint32_t height, char depth, char colorType, const QByteArray& rows) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  QByteArray header;
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>(v >> shift));
  // Depth and colour type are followed by compression, filter and interlace methods, all zero,
  // which completes the 13 bytes of an IHDR. Nothing compares the size with `rows`, and callers
  // use that to claim more rows than they supply.
  header.append(depth).append(colorType).append('\0').append('\0').append('\0');
  AppendPngChunk(&png, "IHDR", header);
  AppendPngChunk(&png, "IDAT", qCompress(rows).mid(4));  // Qt puts the length before the zlib stream
  AppendPngChunk(&png, "IEND", QByteArray());
  return png;
}

}  // namespace

Bytes PngDamagedInItsPixels(int width, int height) {
  QByteArray rows;
  for (int y = 0; y < height; ++y) {
    rows.append('\0');
    // The casts keep the low byte, so the red and green ramps wrap: x = 40 gives 280, stored as
    // 24.
    for (int x = 0; x < width; ++x) rows.append(static_cast<char>(x * 7)).append(static_cast<char>(y * 5)).append('\x60');
  }
  Bytes png = PngOf(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 2, rows);
  const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
  const std::size_t idat = text.find("IDAT");
  // A chunk's big-endian length sits in the four bytes just before its type.
  const std::size_t length = (std::size_t(png[idat - 4]) << 24) | (std::size_t(png[idat - 3]) << 16) |
                             (std::size_t(png[idat - 2]) << 8) | png[idat - 1];
  // Inverts four bytes in the middle of the data: for a length of 100, bytes 50 to 53. The extra 4
  // skips the type letters. The chunk's check sum stays that of the undamaged data.
  for (std::size_t i = length / 2; i < length / 2 + 4; ++i) png[idat + 4 + i] ^= 0xFF;
  return png;
}

Bytes PngOfTwoRows(std::uint32_t width, std::uint32_t height) {
  // Each row is a filter byte plus three bytes per pixel, so a width of 100 gives 2 * 301 = 602
  // bytes whatever height the header claims.
  return PngOf(width, height, 8, 2, QByteArray(2 * (1 + 3 * static_cast<qsizetype>(width)), '\0'));
}

Bytes GreyPng(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  // The first row by the Sub filter (the level, then no change), every other row by Up (no change).
  QByteArray rows(static_cast<qsizetype>(height) * (1 + static_cast<qsizetype>(width)), '\0');
  // Sub adds the pixel to the left, so a level of 0x40 followed by zeros decodes to 0x40 all along
  // the row. Width and height must be at least 1 for these two writes.
  rows[0] = '\1';
  rows[1] = static_cast<char>(level);
  // Widening before the multiplication keeps the offset of a very large picture from wrapping at
  // 32 bits. With a width of 4, row 2 has its filter byte at index 10.
  for (std::uint32_t y = 1; y < height; ++y) rows[static_cast<qsizetype>(y) * (1 + static_cast<qsizetype>(width))] = '\2';
  return PngOf(width, height, 8, 0, rows);
}

Bytes JpegClaiming(int width, int height) {
  Bytes jpeg = MakeJpeg(16, 16);
  // The scan starts after the two-byte start marker, and its bound keeps the writes up to i + 8
  // inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;
    // FF C0, length (2), precision (1), height (2), width (2).
    jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
    // Sizes are 16-bit big-endian, so 16000 (0x3E80) is stored as 3E 80 and anything above 65535
    // would lose its upper bits.
    jpeg[i + 6] = static_cast<std::uint8_t>(height);
    jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[i + 8] = static_cast<std::uint8_t>(width);
    return jpeg;
  }
  // Reached only when no marker matched; the test is marked failed and the picture keeps its real
  // 16 x 16 size.
  ADD_FAILURE() << "no baseline frame header in the encoder's JPEG";
  return jpeg;
}

namespace {
std::string Ids(int count, const tarvik::DiscEntry* const* discs) {
  std::string ids;
  for (int i = 0; i < count; ++i) ids += (i ? "," : "") + plat::Format("%08x", unsigned(discs[i]->id));
  return ids;
}
}  // namespace

// The call is logged before `answer` is consulted, so refused calls appear in `calls` too. A
// refusal also empties `out`, leaving no markup from an earlier call.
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
  // Without an artist there is no id to format, so this is logged and refused even when `answer`
  // is true.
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
  // Only the first entry is named in the markup, so the caller must pass at least one. The picture
  // bytes are ignored, and a null name is logged as empty text.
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
  // A null name becomes empty text, since a std::string must not be built from a null pointer.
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

std::string FakeLinkBuilder::RatingStarSource(const std::string& image, const std::string& colour) {
  // The colour is added only in its "#" form, and it is escaped because a bare "#" would start the
  // fragment of the URL.
  return "?res=" + image + (!colour.empty() && colour[0] == '#' ? "&bgcolor=" + tarvik::EscapeUrlValue(colour) : "");
}

std::string RenderPage(tarvik::CCatalogTemplatePage& page, const std::string& tpl) {
  plat::MemoryFile output;
  page.SetOutput(&output);
  page.SetText(tpl.data(), int(tpl.size()));
  const plat::BOOL ok = page.Run();
  // The page outlives this function but `output` does not, so it is detached before either return.
  // After a failed run, whatever was already written is dropped in favour of the error text.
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
