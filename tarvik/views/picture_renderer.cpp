#include "views/picture_renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>

#include "engine/field_reader.h"
#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"
#include "plat/guard.h"
#include "plat/storage/storage_types.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "views/page_pictures.h"
#include "views/report_chart.h"
#include "views/resource_image_cache.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"
#include "vlmimg/png_resource.h"
#include "vlmimg/resample.h"

using namespace plat;

namespace tarvik {

namespace {

constexpr UINT kStarStripResource = 125;
constexpr LONG kStarWidth = 15;
constexpr int kPictureQuality = 100;
constexpr std::size_t kCopyBlock = 262144;

struct StarImage {
  const char* name;
  LONG x;
};
constexpr StarImage kStarImageNames[] = {
    {"nostar", 15}, {"halfstar", 30}, {"fullstar", 0}, {"hhalfstar", 60}, {"hfullstar", 45},
};

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// True when a relative name stays where it is put: no empty name, no absolute name, no ".."
// component.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string ParentFolder(const std::string& folder) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool IsInside(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

void Append(MemoryFile* response, const void* bytes, std::size_t size) {
  response->Seek(0, SeekOrigin::kEnd);
  response->Write(bytes, size);
}

// The picture into a canvas of exactly width x height, as JPEG at full quality.
bool FitJpeg(const BYTE* bytes, std::size_t size, LONG width, LONG height, MemoryFile* response) {
  vlmimg::BITMAPINFO in{}, out{};
  vlmimg::DibBits fitted;
  // The canvas is filled by box averaging. A picture decoded at a reduced DCT scale of twice the
  // canvas, each of its pixels weighed by its share of the full-size band, gives nearly the
  // canvas of the full decode (within 40 dB) for a fraction of the work.
  int fullWidth = 0, fullHeight = 0;
  if (vlmimg::PeekJpegSize(bytes, size, &fullWidth, &fullHeight) && fullWidth > 0 && fullHeight > 0) {
    vlmimg::DibBits bits = vlmimg::DecodeJpegReduced(bytes, size, 2 * width, 2 * height, &in);
    if (!bits) return false;
    fitted = vlmimg::FitReducedDibToCanvas(bits.get(), &in, fullWidth, fullHeight, width, height, 0, 0, 0, &out);
  } else {
    vlmimg::DibBits bits = vlmimg::DecodeJpeg(bytes, size, &in);
    if (!bits) return false;
    fitted = vlmimg::FitDibToCanvas(bits.get(), &in, width, height, 0, 0, 0, &out);
  }
  if (!fitted) return false;
  vlmimg::MemoryImageStream stream;
  if (!vlmimg::EncodeJpeg(fitted.get(), &out, &stream, kPictureQuality)) return false;
  Append(response, stream.data(), stream.size());
  return true;
}

// Whether the JPEG decoder takes a picture, kept for the last few pictures by their bytes. Even
// its smallest scale runs through the whole picture, and one view of a page asks about its cover
// for the page's cover condition and again for the picture's address.
class JpegVerdicts {
 public:
  bool Decodable(const BYTE* data, std::size_t size) {
    const std::uint64_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
    {
      std::lock_guard lock(mutex_);
      for (const Entry& entry : entries_)
        if (entry.used && entry.size == size && entry.hash == hash) return entry.decodable;
    }
    vlmimg::BITMAPINFO info{};
    const bool decodable = static_cast<bool>(vlmimg::DecodeJpegReduced(data, size, 1, 1, &info));
    std::lock_guard lock(mutex_);
    entries_[next_] = Entry{true, size, hash, decodable};
    next_ = (next_ + 1) % std::size(entries_);
    return decodable;
  }

 private:
  struct Entry {
    bool used = false;
    std::size_t size = 0;
    std::uint64_t hash = 0;
    bool decodable = false;
  };
  std::mutex mutex_;
  Entry entries_[32];
  std::size_t next_ = 0;
};

JpegVerdicts& TheJpegVerdicts() {
  static JpegVerdicts verdicts;
  return verdicts;
}

}  // namespace

std::string DecodablePictureType(std::string_view bytes) {
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const std::size_t size = bytes.size();
  static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return TheJpegVerdicts().Decodable(data, size) ? "image/jpeg" : "";
  // A PNG or BMP is judged by its headers, with every check its decoder makes before the first
  // pixel: a whole decode of a large picture on every request costs seconds and hundreds of MB,
  // and its pixels are the browser's to read.
  LONG width = 0, height = 0;
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
    return vlmimg::PeekPngSize(data, size, &width, &height) ? "image/png" : "";
  if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    return vlmimg::PeekBmpSize(data, size, &width, &height) ? "image/bmp" : "";
  return {};
}

std::string LinkedCoverPath(const std::string& mediaFolder, const std::string& coverName) {
  if (mediaFolder.empty() || mediaFolder.front() == '%' || coverName.empty()) return {};
  const std::string folder = Slashes(mediaFolder);
  std::string name = Slashes(coverName);
  if (folder.front() != '/') return {};  // only absolute folders say where the album lies
  if (name.rfind("../", 0) == 0) {
    name.erase(0, 3);
    if (!StaysInside(name)) return {};
    const std::string parent = ParentFolder(folder);
    return parent.empty() ? std::string() : JoinPath(parent, name);
  }
  if (!StaysInside(name)) return {};
  return JoinPath(folder, name);
}

bool ReadLinkedPicture(const std::string& path, const std::string& allowedRoot, std::string* bytes) {
  bytes->clear();
  const std::string root = RealPath(allowedRoot);
  const std::string real = RealPath(path);
  if (root.empty() || real.empty() || !IsInside(real, root)) return false;
  // O_NONBLOCK: a FIFO planted under the cover's name must not hang the worker before fstat
  // refuses it.
  const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxLinkedPictureBytes)
    return false;
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    out.append(block.data(), static_cast<std::size_t>(got));
    if (out.size() > kMaxLinkedPictureBytes) return false;  // the file grew while we read
  }
  *bytes = std::move(out);
  return true;
}

HRESULT RenderPicture(CTKDatabase* database, MemoryFile* response, DWORD recordId, BOOL fullSize, DWORD width,
                      DWORD height, const char* pictureName, std::string* mimeType) {
  if (!database || !response || recordId == 0 || recordId == 0xFFFFFFFF || !pictureName) return E_INVALIDARG;
  ComPtr<ICatalogRecord> record;
  HRESULT hr = database->GetRecord(2, recordId, 1, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (!record) return E_UNEXPECTED;

  if (fullSize) {
    const CFieldReader reader(record.Get());
    std::string folder, name;
    reader.GetText(folder, kFieldPath, 0, "");
    reader.GetText(name, kFieldCoverSourceFile, 0, "");
    const std::string path = LinkedCoverPath(folder, name);
    if (!path.empty()) {
      const bool parentName = Slashes(name).rfind("../", 0) == 0;
      const std::string root = parentName ? ParentFolder(Slashes(folder)) : Slashes(folder);
      std::string bytes;
      // Only a picture goes out, whatever the file's name says: a record naming some other file
      // of the folder gets the stored picture.
      if (ReadLinkedPicture(path, root, &bytes)) {
        if (const std::string type = DecodablePictureType(bytes); !type.empty()) {
          Append(response, bytes.data(), bytes.size());
          if (mimeType) *mimeType = type;
          return S_OK;
        }
      }
    }
  }

  const bool large = fullSize || width > static_cast<DWORD>(kSmallPictureEdge) ||
                     height > static_cast<DWORD>(kSmallPictureEdge);
  // The stored bytes are whatever was put there (an import, another program, a damaged file):
  // only a picture that its decoder reads goes out, with the type its bytes have, and it is the
  // picture the page's condition and markup looked at (page_pictures.h). Anything else is
  // answered as no picture at all.
  const std::u16string wideName = Utf8ToUtf16(pictureName);
  const RecordPicture stored(record.Get(), wideName.c_str(), large);
  if (stored.empty()) return stored.result();
  const std::size_t size = stored.size();

  const bool sized = width >= 1 && width <= 4096 && height >= 1 && height <= 4096;
  int storedWidth = 0, storedHeight = 0;
  if (!fullSize && sized && vlmimg::GetJpegSize(stored.data(), size, &storedWidth, &storedHeight) &&
      (storedWidth != static_cast<int>(width) || storedHeight != static_cast<int>(height))) {
    hr = plat::Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&] {
      return FitJpeg(stored.data(), size, static_cast<LONG>(width), static_cast<LONG>(height), response)
                 ? S_OK
                 : STG_E_FILENOTFOUND;
    });
    if (SUCCEEDED(hr) && mimeType) *mimeType = "image/jpeg";
    return hr;
  }
  const std::string type = DecodablePictureType(std::string_view(reinterpret_cast<const char*>(stored.data()), size));
  if (type.empty()) return STG_E_FILENOTFOUND;
  Append(response, stored.data(), size);
  if (mimeType) *mimeType = type;
  return S_OK;
}

HRESULT RenderReportChartPng(CTKDatabase* database, const std::string&, DWORD reportField, MemoryFile* response) {
  if (!database || !response) return E_INVALIDARG;
  return plat::Guarded(E_OUTOFMEMORY, kReportChartFailed, [&]() -> HRESULT {
    vlmimg::BitmapPtr chart = RenderReportChart(database, reportField);
    if (!chart) return kReportChartFailed;
    vlmimg::MemoryImageStream stream;
    if (!vlmimg::SaveBitmapAsPng(*chart, &stream)) return kReportChartFailed;
    Append(response, stream.data(), stream.size());
    return S_OK;
  });
}

BOOL RenderStarImage(const char* name, std::uint32_t color, std::string* bytes, BOOL jpeg) {
  if (!name || !bytes) return FALSE;
  const StarImage* star = nullptr;
  for (const StarImage& entry : kStarImageNames)
    if (EqualNoCase(entry.name, name)) star = &entry;
  if (!star) return FALSE;
  vlmimg::BITMAPINFO info{};
  vlmimg::DibBits strip = vlmimg::LoadPngResource(color, kStarStripResource, &info);
  if (!strip || info.bmiHeader.biWidth < star->x + kStarWidth) return FALSE;
  vlmimg::MemoryImageStream stream;
  const BOOL ok = jpeg ? vlmimg::EncodeJpegBand32(strip.get(), &info, &stream, kPictureQuality, star->x, kStarWidth)
                       : vlmimg::EncodePng(strip.get(), &info, &stream, star->x, kStarWidth);
  if (!ok) return FALSE;
  bytes->assign(reinterpret_cast<const char*>(stream.data()), stream.size());
  return TRUE;
}

std::uint32_t StarBackgroundColor(const char* colorText) {
  std::uint32_t color = 0xFFFFFF;
  // "#" and up to six hex digits, as "#%06x" reads them: 0xRRGGBB becomes 0x00BBGGRR.
  if (colorText && colorText[0] == '#' && std::isxdigit(static_cast<unsigned char>(colorText[1]))) {
    std::uint32_t rgb = 0;
    for (int i = 1; i <= 6 && std::isxdigit(static_cast<unsigned char>(colorText[i])); ++i)
      rgb = rgb * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(colorText[i]))
                                                      ? colorText[i] - '0'
                                                      : (std::tolower(static_cast<unsigned char>(colorText[i])) - 'a' + 10));
    color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  return color;
}

HRESULT RenderResourceImage(MemoryFile* response, const char* name, const char* colorText, BOOL jpeg,
                            std::string* mimeType) {
  if (!response || !name) return E_INVALIDARG;
  const std::uint32_t color = StarBackgroundColor(colorText);
  return plat::GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    const ResourceImageCacheKey key{name, color, jpeg != FALSE};
    CResourceImageCache::Image image = CResourceImageCache::Find(key);
    if (!image) {
      std::string bytes;
      if (!RenderStarImage(name, color, &bytes, jpeg)) return E_FAIL;
      image = CResourceImageCache::Store(key, std::move(bytes));
    }
    Append(response, image->data(), image->size());
    if (mimeType) *mimeType = jpeg ? "image/jpeg" : "image/png";
    return S_OK;
  });
}

}  // namespace tarvik
