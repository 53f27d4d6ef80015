/*
 * Fills a catalog with fixed and generated album records for tests to render. Each record is a
 * chain of field calls on a RecordWriter that ends in Save, whose HRESULT decides whether the
 * function goes on. Covers are painted and encoded in memory by JpegOf, then attached as picture
 * forms 0 and 1. Nothing here removes records saved before a failure.
 */
#include "page_catalog.h"

#include <vector>

#include "engine/field_codes.h"
#include "plat/com/com_ptr.h"
#include "plat/com/variant.h"
#include "record_writer.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

namespace pagetest {

using namespace plat;
using namespace tarvik;

using cattest::RecordWriter;
using cattest::Track;

// Paints a 24-bit DIB and encodes it; rgb is 0xRRGGBB. A failed encoding gives an empty string,
// which FillPageCatalog passes on as picture data without a check of its own.
std::string JpegOf(int width, int height, std::uint32_t rgb) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // DIB rows are padded to a multiple of four bytes, so a width of 101 takes 304 bytes, not 303.
  // Pixel offsets must use the stride.
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* p = &bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
      // A darker band across the middle, so that a picture shows which way up it is.
      const bool band = y > height / 3 && y < height / 2;
      // DIB pixels are stored blue, green, red: 0x2A6F97 becomes 97 6F 2A, and 4B 37 15 inside the
      // band, where each channel is halved. At height 100 the band covers rows 34 to 49, all in
      // one half, so a flip moves it.
      p[0] = static_cast<BYTE>((rgb & 0xFF) >> (band ? 1 : 0));
      p[1] = static_cast<BYTE>(((rgb >> 8) & 0xFF) >> (band ? 1 : 0));
      p[2] = static_cast<BYTE>(((rgb >> 16) & 0xFF) >> (band ? 1 : 0));
    }
  }
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  if (!vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 90)) return {};
  // The length is passed explicitly because JPEG data contains zero bytes.
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// 14 December 2026, 12:00 UTC.
constexpr LONG kFixedModDate = 1797249600;

HRESULT FillPageCatalog(ICatalogDatabase* db) {
  HRESULT hr = RecordWriter(db, kNorthernLights)
                   .Text(kFieldTitle, "Northern Lights")
                   .Text(kFieldArtist, kArtist)
                   .Year(1998)
                   .Text(kFieldGenre, "Jazz")
                   .Text(kFieldLabel, "Fjord Records")
                   .Text(kFieldComposer, "Ana Berg")
                   .Number(kFieldRating, 50)
                   .Number(kFieldPrice, 1999)
                   .Text(kFieldComment, "Recorded live in one evening.")
                   .Tracks({{"Aurora", 312}, {"Polar Night", 405}, {"Midnight Sun", 287}, {"Thaw", 354}})
                   .Picture(u"cover", 0, JpegOf(100, 100, 0x2A6F97))
                   .Picture(u"cover", 1, JpegOf(300, 300, 0x2A6F97))
                   // Saving stamps today's date; a fixed one keeps the page the same on any day.
                   // Noon, so that no time zone moves it to another day.
                   .Number(kFieldModDate, kFixedModDate)
                   .Save();
  if (FAILED(hr)) return hr;
  hr = RecordWriter(db, kHarbourSongs)
           .Text(kFieldTitle, "Harbour Songs")
           .Text(kFieldArtist, "Mira Holt")
           .Year(2004)
           .Text(kFieldGenre, "Rock")
           .Number(kFieldRating, 80)
           .Tracks({{"Low Tide", 201}, {"Gulls", 188}, {"Lighthouse", 264}})
           .Picture(u"cover", 0, JpegOf(100, 100, 0xB5523B))
           .Picture(u"cover", 1, JpegOf(300, 300, 0xB5523B))
           .Save();
  if (FAILED(hr)) return hr;
  for (DWORD disc : {kLongRoad1, kLongRoad2}) {
    // Both discs share title, artist, year and genre; this number and the track list tell them
    // apart.
    const LONG number = disc == kLongRoad1 ? 1 : 2;
    hr = RecordWriter(db, disc)
             .Text(kFieldTitle, "Long Road")
             .Text(kFieldArtist, "The Lanterns")
             .Year(2011)
             .Text(kFieldGenre, "Rock")
             .Number(kFieldTotalInSet, 2)
             .Number(kFieldNumInSet, number)
             .Tracks(number == 1 ? std::vector<Track>{{"Departure", 250}, {"Mile 40", 301}}
                                 : std::vector<Track>{{"Crossroads", 277}, {"Home", 330}})
             .Save();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AddHostileAlbum(ICatalogDatabase* db) {
  const std::string longTitle(10000, 'W');
  // The space after \x1b ends the escape, since the B of Band is itself a hex digit. In the label,
  // C3 opens a two-byte UTF-8 sequence that 28 cannot continue, and FF and FE never occur in
  // UTF-8.
  return RecordWriter(db, kHostile)
      .Text(kFieldTitle, "<script>document.title='pwned';window.pwned=1</script>\"Quotes\" & 'apostrophes' " + longTitle)
      .Text(kFieldArtist, "<img src=x onerror=\"window.pwned=2\">Evil\x01\x02\x1b Band")
      .Text(kFieldGenre, "javascript:window.pwned=3")
      .Text(kFieldLabel, std::string("Bad \xC3\x28 bytes \xFF\xFE end"))
      .Text(kFieldComment, "</textarea></style></script><b onmouseover=\"window.pwned=4\">x</b>")
      .Year(1999)
      .Tracks({{"<iframe src=\"javascript:parent.pwned=5\"></iframe>", 60}, {"Line\r\nbreak", 61}})
      .Save();
}

// Shares its artist with kNorthernLights, so adding it gives that artist a second album.
HRESULT AddAlbumWithoutTracks(ICatalogDatabase* db) {
  return RecordWriter(db, kNoTracks)
      .Text(kFieldTitle, "Unrecorded\r\nSession")
      .Text(kFieldArtist, kArtist)
      .Year(2026)
      .Save();
}

HRESULT AddGeneratedAlbums(ICatalogDatabase* db, DWORD firstId, int count, int tracks) {
  static const char* const kGenres[] = {"Rock", "Jazz", "Folk", "Classical", "Blues", "Pop", "Soul", "Ambient"};
  std::vector<Track> trackList;
  std::vector<std::string> titles;
  // All titles are built before the next loop takes their c_str(): growing the vector could move
  // the strings and invalidate pointers taken earlier.
  for (int t = 0; t < tracks; ++t) titles.push_back("Track " + std::to_string(t + 1));
  for (int t = 0; t < tracks; ++t) trackList.push_back({titles[static_cast<std::size_t>(t)].c_str(), 180 + t});
  HRESULT hr = db->BeginBatch();
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
    // The remainders repeat with different periods: album 997 is again by "Artist 0", but has year
    // 1997, genre "Pop" and rating 10. Ratings stay within 0 to 100.
    hr = RecordWriter(db, firstId + static_cast<DWORD>(i))
             .Text(kFieldTitle, "Album " + std::to_string(i))
             .Text(kFieldArtist, "Artist " + std::to_string(i % 997))
             .Year(1960 + i % 60)
             .Text(kFieldGenre, kGenres[i % 8])
             .Number(kFieldRating, (i * 7) % 101)
             .Tracks(trackList)
             .Save();
  }
  // Runs after a failed Save too, so a batch that was begun is also ended. The Save's failure
  // takes precedence over the result of EndBatch.
  const HRESULT ended = db->EndBatch();
  return FAILED(hr) ? hr : ended;
}

}  // namespace pagetest
