// The request worker's side of the protocol: open the catalog, pick the renderer of the request
// kind, and turn any failure into the HTML error page.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "engine/tk_database.h"
#include "plat/archive/memory_file.h"
#include "plat/com/com.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "views/html_escape.h"
#include "views/page_renderer.h"
#include "views/picture_renderer.h"
#include "views/protocol_impl.h"
#include "views/view_failure.h"
#include "vlmimg/template_processor.h"

using namespace plat;

namespace tarvik {

namespace {

constexpr UINT kErrorPageText = 5638;
constexpr UINT kGenericErrorText = 5034;
constexpr UINT kUnknownCodeText = 5051;
constexpr UINT kPictureNotShownText = 8261;

// 0x81110000 + index; 0 where the code has no text of its own.
constexpr UINT kSuiteTexts[] = {5034, 5035, 5039, 5038, 5043, 5044, 5045, 5046, 5047, 5048, 5049,
                                5050, 5052, 5069, 5070, 0,    5062, 5179, 5429, 5696, 5652};
// 0x8CB00001 + index.
constexpr UINT kDatabaseTexts[] = {5174, 5175, 5176, 5177, 5178, 0, 0, 5246};

// The other codes a request meets on its way, with the protocol's own sentences.
struct CodeText {
  std::uint32_t code;
  UINT text;
};
constexpr CodeText kRequestTexts[] = {
    {0x800C0002, 8250},  // INET_E_INVALID_URL
    {0x800C000C, 8251},  // INET_E_INVALID_REQUEST
    {0x80070057, 8252},  // E_INVALIDARG
    {0x80070002, 8253},  // file not found
    {0x80070003, 8253},  // path not found
    {0x80030002, 8253},  // STG_E_FILENOTFOUND
    {0x80030003, 8253},  // STG_E_PATHNOTFOUND
    {0x80070005, 8254},  // access denied
    {0x80030005, 8254},  // STG_E_ACCESSDENIED
    {0x80030020, 8255},  // STG_E_SHAREVIOLATION
    {0x80030021, 8255},  // STG_E_LOCKVIOLATION
    {0x800300FB, 8256},  // STG_E_INVALIDHEADER: not a catalog file
    {0x80030109, 8256},  // STG_E_DOCFILECORRUPT
    {0x8007000E, 8257},  // E_OUTOFMEMORY
    {0x811100B2, 8258},  // the report chart could not be drawn
    {0x8111009B, 8256},  // the catalog header refused: no catalog, or a damaged one
    {0x8111007F, 8260},  // a bucket of records that cannot be read (a damaged part of the file)
    {0x80004004, 8259},  // E_ABORT
};

UINT TextIdFor(HRESULT code) {
  const auto value = static_cast<std::uint32_t>(code);
  if (value >= 0x81110000u && value <= 0x81110014u) {
    const UINT id = kSuiteTexts[value - 0x81110000u];
    return id ? id : kGenericErrorText;
  }
  for (const CodeText& row : kRequestTexts)
    if (row.code == value) return row.text;
  if (value >= 0x81110000u && value <= 0x8111FFFFu) return kGenericErrorText;
  if (value >= 0x8CB00001u && value <= 0x8CB00008u) {
    const UINT id = kDatabaseTexts[value - 0x8CB00001u];
    return id ? id : kGenericErrorText;
  }
  return 0;
}

std::string HexCode(HRESULT code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
  return buffer;
}

// Read-write when the file allows it, else read-only; a read-write open that fails is tried once
// more read-only (the catalog may sit on read-only media).
HRESULT OpenCatalog(CTKDatabase* database, const std::string& path) {
  const bool writable = ::access(path.c_str(), R_OK | W_OK) == 0;
  if (writable) {
    const HRESULT hr = database->Open(path, false, true);
    if (SUCCEEDED(hr)) return hr;
  }
  return database->Open(path, true, true);
}

bool NeedsCatalogFile(CatalogRequestKind kind) { return kind != ReqStyleSheet && kind != ReqResourceImage; }

void Check(HRESULT hr) {
  if (FAILED(hr)) throw ViewFailure(hr);
}

// A picture request that finds nothing to send once its record is read: the record holds no such
// picture, or what it holds is refused. Its page names the picture; "not found" alone would read
// as the catalog file's.
struct PictureNotShown {
  HRESULT code;
};

void CheckPicture(HRESULT hr) {
  if (hr == STG_E_FILENOTFOUND) throw PictureNotShown{hr};
  Check(hr);
}

void Render(const CatalogRequestSpec& spec, CTKDatabase* database, MemoryFile* out, std::string* mime) {
  const std::string& path = spec.databasePath;
  const DWORD first = spec.ids.empty() ? 0 : spec.ids.front();
  const int idCount = static_cast<int>(spec.ids.size());
  *mime = "text/html";
  switch (spec.kind) {
    case ReqStartPage:
      Check(RenderStartPage(database, path, out));
      return;
    case ReqAlbumPage:
      for (DWORD id : spec.ids) database->TouchRecent(id);
      Check(RenderAlbumPage(FALSE, database, path, out, spec.ids.data(), idCount, spec.request.setFlag != 0));
      return;
    case ReqAlbumQuickView:
      Check(RenderAlbumPage(TRUE, database, path, out, spec.ids.data(), idCount, spec.request.setFlag != 0));
      return;
    case ReqTrackPage:
    case ReqTrackQuickView:
      Check(RenderTrackPage(spec.kind == ReqTrackQuickView, database, path, out, first,
                            static_cast<int>(spec.trackOrFull)));
      return;
    case ReqCoverImage:
    case ReqBandPhoto:
      CheckPicture(RenderPicture(database, out, first, spec.trackOrFull != 0, spec.request.width, spec.request.height,
                                 spec.kind == ReqCoverImage ? kCoverPictureName : kBandPhotoPictureName, mime));
      return;
    case ReqQueryPage:
    case ReqAlbumSearch:
    case ReqTrackSearch:
      Check(RenderQueryPage(database, path, &spec.request, out));
      return;
    case ReqReportPage:
      Check(RenderReportPage(database, path, spec.reportField, out));
      return;
    case ReqReportChart:
      *mime = "image/png";
      Check(RenderReportChartPng(database, path, spec.reportField, out));
      return;
    case ReqStyleSheet:
      *mime = "text/css";
      Check(RenderStyleSheet(out));
      return;
    case ReqArtistPage:
    case ReqComposerPage:
      Check(RenderArtistPage(database, path, &spec.request, spec.kind == ReqComposerPage, out));
      return;
    case ReqResourceImage:
      Check(RenderResourceImage(out, spec.request.nameText.c_str(), spec.request.termText.c_str(), FALSE, mime));
      return;
    case ReqInvalid:
      break;
  }
  throw ViewFailure(INET_E_INVALID_URL);
}

std::string ErrorPage(const std::string& sentence, HRESULT code) {
  const std::string text = EscapeHtmlText(sentence);
  const std::string pattern = LoadString(kErrorPageText);
  if (pattern.empty()) return "<html><body><p>" + text + " (" + HexCode(code) + ")</p></body></html>";
  return FormatPlaceholders(pattern, text, HexCode(code));
}

// Call only inside a catch block.
std::string ErrorPageOfCurrentException() {
  try {
    throw;
  } catch (const PictureNotShown& failure) {
    const std::string sentence = LoadString(kPictureNotShownText);
    return sentence.empty() ? FormatErrorPage(failure.code) : ErrorPage(sentence, failure.code);
  } catch (...) {
    return FormatErrorPage(ViewCodeOfCurrentException());
  }
}

}  // namespace

std::string FormatErrorText(HRESULT code) {
  if (const UINT id = TextIdFor(code)) {
    std::string text = LoadString(id);
    if (!text.empty()) return text;
  }
  const std::string pattern = LoadString(kUnknownCodeText);
  if (pattern.empty()) return "Error " + HexCode(code);
  return FormatPlaceholders(pattern, HexCode(code));
}

std::string FormatErrorPage(HRESULT code) { return ErrorPage(FormatErrorText(code), code); }

void RunCatalogRequest(const CatalogRequestSpec& spec, std::string* response, std::string* mimeType) {
  response->clear();
  ComPtr<CTKDatabase> database;
  bool opened = false;
  MemoryFile out;
  try {
    database = CTKDatabase::Make();
    if (NeedsCatalogFile(spec.kind)) {
      Check(OpenCatalog(database.Get(), spec.databasePath));
      opened = true;
    }
    Render(spec, database.Get(), &out, mimeType);
    const auto bytes = out.Bytes();
    response->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (...) {
    *response = ErrorPageOfCurrentException();
    *mimeType = "text/html";
  }
  if (opened) (void)database->Close(false);
}

}  // namespace tarvik
