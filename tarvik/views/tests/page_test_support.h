#pragma once
// What the page-context tests share: small catalogs written through the engine (albums with
// texts, numbers, blobs and pictures; artist records with their names), a link builder that
// answers with plain markup and remembers what it was asked, and a run of a template through a
// page object into a string.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"
#include "views/catalog_template_page.h"
#include "views/link_builder.h"
#include "vlmimg/credits.h"
#include "vlmimg/lineup.h"

namespace viewstest {

using Bytes = std::vector<std::uint8_t>;

// One record being written: the setters collect, Save writes it through the engine.
class RecordWriter {
 public:
  RecordWriter(tarvik::CTKDatabase* db, std::uint32_t id);
  RecordWriter& Text(std::uint32_t code, int index, const std::string& value);
  RecordWriter& Number(std::uint32_t code, int index, std::int32_t value);
  RecordWriter& Blob(std::uint32_t code, int index, const Bytes& value);
  RecordWriter& Credits(std::uint32_t code, const vlmimg::CCreditArray& credits);
  RecordWriter& Lineup(std::uint32_t code, const vlmimg::CLineupArray& lineup);
  RecordWriter& Picture(const char16_t* name, const Bytes& bytes);
  // Tracks 1..n with titles, times (frames) and nothing else.
  RecordWriter& Tracks(const std::vector<std::string>& titles, int frames = 75 * 60);
  plat::HRESULT Save();

 private:
  plat::ComPtr<tarvik::ICatalogRecord> record_;
  std::uint32_t id_;
  plat::HRESULT error_ = plat::S_OK;
};

// A new catalog file, open for writing.
plat::ComPtr<tarvik::CTKDatabase> NewPageCatalog(const std::filesystem::path& file);

// Names an artist in the dictionary (flags: bit 0 sort name, bit 1 display name) and, with a
// writer's fields, saves its record. Returns the artist record id.
std::uint32_t AddArtist(tarvik::CTKDatabase* db, std::uint32_t id,
                        const std::vector<std::pair<std::u16string, int>>& names);

// The web-shortcut blob of an artist record: {title, address, description} per entry.
Bytes WebShortcutBlob(std::uint32_t version, const std::vector<std::vector<std::string>>& entries);

// A grey JPEG of the given size.
Bytes MakeJpeg(int width, int height);

// Pictures that test what a page shows and a site writes. A PNG of width x height in colour whose
// pixel data is damaged: bytes inside its first IDAT flipped, every chunk before it right, so a
// look at its headers takes it and its decoder stops in the pixels.
Bytes PngDamagedInItsPixels(int width, int height);
// A PNG whose header says width x height (RGB, 8 bits) over pixel data of two rows of zeros.
Bytes PngOfTwoRows(std::uint32_t width, std::uint32_t height);
// A whole PNG of width x height, every pixel the grey `level` (8-bit grey; each row after the first
// repeats it, so even a very large one is a few kilobytes).
Bytes GreyPng(std::uint32_t width, std::uint32_t height, std::uint8_t level);
// A JPEG whose frame header says width x height over the data of a 16 x 16 grey picture: the decoder
// fills in the data it lacks, as for a file cut short, so every reader takes it for a picture of
// that size.
Bytes JpegClaiming(int width, int height);

// A link builder that answers with readable markup ("<a href=\"album:0000000a,0000000b\">") and
// logs each call ("AlbumLink 2", "CoverImage 170x85 natural=0"); `answer` decides every BOOL.
class FakeLinkBuilder final : public tarvik::CLinkBuilder {
 public:
  plat::BOOL answer = plat::TRUE;
  std::vector<std::string> calls;

  plat::BOOL AlbumLink(int discCount, const tarvik::DiscEntry* const* discs, const tarvik::GroupEntry* group,
                       std::string* out) override;
  plat::BOOL CoverLink(int discCount, const tarvik::DiscEntry* const* discs, std::string* out) override;
  plat::BOOL PhotoLink(const tarvik::DiscEntry* artist, std::string* out) override;
  plat::BOOL CoverImage(int discCount, const tarvik::DiscEntry* const* discs, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize,
                        std::string* out) override;
  plat::BOOL PhotoImage(int discCount, const tarvik::DiscEntry* const* entries, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize, const char* photoName,
                        std::string* out) override;
  plat::BOOL TrackLink(int discCount, const tarvik::DiscEntry* const* discs, int discIndex, int trackIndex,
                       std::string* out) override;
  plat::BOOL MediaLink(int discCount, const tarvik::DiscEntry* const* discs, int discIndex, int trackIndex, int tagId,
                       std::string* out) override;
  plat::BOOL ArtistLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL ArtistInfoLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL RootLink(std::string* out) override;
  plat::BOOL HomeLink(std::string* out) override;
  plat::BOOL GroupLink(const tarvik::GroupEntry& group, std::string* out) override;
  plat::BOOL StyleSheet(vlmimg::CTemplateProcessor* page, std::string* out) override;
  std::string OwnerName() override { return "Owner"; }
  plat::BOOL WebLink(const char* address, std::string* out) override;
  // As the live pages name them (not logged).
  std::string RatingStarSource(const std::string& image, const std::string& colour) override;

 private:
  plat::BOOL Answer(std::string call, std::string markup, std::string* out);
};

// Runs `tpl` (element syntax) through the page into a string. A failed run gives
// "FAILED <code in hex>: <message>".
std::string RenderPage(tarvik::CCatalogTemplatePage& page, const std::string& tpl);

// The English text of a string id, from the language library in the resource chain.
std::string English(unsigned id);

}  // namespace viewstest
