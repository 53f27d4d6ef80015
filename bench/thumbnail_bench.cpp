// Cover thumbnails: decode a 3000 x 3000 JPEG (at the smallest DCT scale that covers twice the
// thumbnail), fit it to 170 x 170, sharpen and encode it again,
// against ImageMagick's `convert -thumbnail 170x170` on the same file in the same run (which also
// pays for starting a process; BM_ImageMagickStartOnly measures that part alone). And the album
// list's thumbnails of covers stored in a 50,000-album catalog against QImage on the same JPEGs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include "albumlist/thumbnail_loader.h"
#include "bench_catalog.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"

using namespace vlmimg;

namespace {

constexpr int kSide = 3000;

std::filesystem::path Dir() {
  auto p = std::filesystem::temp_directory_path() / "vlm_thumbnail_bench";
  std::filesystem::create_directories(p);
  return p;
}

// A photograph-like cover of our own: smooth gradients with some texture, written once.
const std::vector<BYTE>& Cover() {
  static const std::vector<BYTE> bytes = [] {
    BITMAPINFO info{};
    FillDibHeader(&info, kSide, kSide, 24);
    const std::size_t stride = DibStride(info.bmiHeader);
    std::vector<BYTE> bits(stride * kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        BYTE* p = &bits[y * stride + x * 3];
        p[0] = BYTE((x * 255) / kSide);
        p[1] = BYTE((y * 255) / kSide);
        p[2] = BYTE(((x ^ y) & 0x3F) * 2 + 60);
      }
    }
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 90)) std::abort();
    std::vector<BYTE> out(jpeg.get(), jpeg.get() + length);
    std::ofstream(Dir() / "cover.jpg", std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                                 std::streamsize(out.size()));
    return out;
  }();
  return bytes;
}

// As the album list makes a thumbnail: the size from the header, a decode at the smallest DCT
// scale that covers twice the thumbnail, the fit weighted by what each small pixel stands for.
// The sharpened thumbnail (before encoding) from the scaled decode against the one from the
// full decode, in dB.
double PsnrAgainstFullDecode() {
  const auto& cover = Cover();
  BITMAPINFO fullInfo{}, scaledInfo{}, a{}, b{};
  const DibBits full = DecodeJpeg(cover.data(), cover.size(), &fullInfo);
  const DibBits scaled = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &scaledInfo);
  const DibBits x = FitDibToCanvas(full.get(), &fullInfo, 170, 170, 0, 0, 0xFFFFFF, &a);
  const DibBits y = FitReducedDibToCanvas(scaled.get(), &scaledInfo, kSide, kSide, 170, 170, 0, 0, 0xFFFFFF, &b);
  UnsharpMaskDib(x.get(), &a, 20, 0.5f, 3);
  UnsharpMaskDib(y.get(), &b, 20, 0.5f, 3);
  const std::size_t stride = DibStride(a.bmiHeader);
  double squared = 0;
  for (std::size_t row = 0; row < 170; ++row)
    for (std::size_t i = 0; i < 170 * 3; ++i) {
      const double d = double(x[row * stride + i]) - double(y[row * stride + i]);
      squared += d * d;
    }
  const double mse = squared / (170.0 * 170.0 * 3.0);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_OurThumbnail(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{}, fitted{};
    int width = 0, height = 0;
    if (!PeekJpegSize(cover.data(), cover.size(), &width, &height)) state.SkipWithError("no size");
    DibBits bits = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &in);
    DibBits thumb = FitReducedDibToCanvas(bits.get(), &in, width, height, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    UnsharpMaskDib(thumb.get(), &fitted, 20, 0.5f, 3);
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
  state.counters["psnr_vs_full_dB"] = PsnrAgainstFullDecode();
}
BENCHMARK(BM_OurThumbnail)->Unit(benchmark::kMillisecond);

// The same from the picture decoded at full size, as before the scaled decode.
void BM_OurThumbnailFullDecode(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{}, fitted{};
    DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
    DibBits thumb = FitDibToCanvas(bits.get(), &in, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    UnsharpMaskDib(thumb.get(), &fitted, 20, 0.5f, 3);
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_OurThumbnailFullDecode)->Unit(benchmark::kMillisecond);

// The steps alone, to show where the time goes.
void BM_DecodeOnly(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{};
    DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
    benchmark::DoNotOptimize(bits.get());
  }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_ScaledDecodeOnly(benchmark::State& state) {
  const auto& cover = Cover();
  state.counters["cover_bytes"] = double(cover.size());
  for (auto _ : state) {
    BITMAPINFO in{};
    DibBits bits = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &in);
    benchmark::DoNotOptimize(bits.get());
  }
}
BENCHMARK(BM_ScaledDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_FitOnly(benchmark::State& state) {
  const auto& cover = Cover();
  BITMAPINFO in{};
  DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
  for (auto _ : state) {
    BITMAPINFO fitted{};
    DibBits thumb = FitDibToCanvas(bits.get(), &in, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    benchmark::DoNotOptimize(thumb.get());
  }
}
BENCHMARK(BM_FitOnly)->Unit(benchmark::kMillisecond);

// The steps after the scaled decode, each on what the thumbnail path hands it.
struct ScaledCover {
  BITMAPINFO info{};
  DibBits bits;
  ScaledCover() { bits = DecodeJpegReduced(Cover().data(), Cover().size(), 2 * 170, 2 * 170, &info); }
};

void BM_FitScaledOnly(benchmark::State& state) {
  const ScaledCover in;
  state.counters["source_side"] = double(in.info.bmiHeader.biWidth);
  for (auto _ : state) {
    BITMAPINFO fitted{};
    DibBits thumb = FitReducedDibToCanvas(in.bits.get(), &in.info, kSide, kSide, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    benchmark::DoNotOptimize(thumb.get());
  }
}
BENCHMARK(BM_FitScaledOnly)->Unit(benchmark::kMicrosecond);

void BM_SharpenOnly(benchmark::State& state) {
  const ScaledCover in;
  BITMAPINFO fitted{};
  const DibBits thumb = FitDibToCanvas(in.bits.get(), &in.info, 170, 170, 0, 0, 0xFFFFFF, &fitted);
  const std::size_t size = DibStride(fitted.bmiHeader) * 170;
  std::vector<BYTE> work(size);
  for (auto _ : state) {
    std::copy(thumb.get(), thumb.get() + size, work.begin());  // each run sharpens the same picture
    UnsharpMaskDib(work.data(), &fitted, 20, 0.5f, 3);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_SharpenOnly)->Unit(benchmark::kMicrosecond);

void BM_EncodeThumbnailOnly(benchmark::State& state) {
  const ScaledCover in;
  BITMAPINFO fitted{};
  const DibBits thumb = FitDibToCanvas(in.bits.get(), &in.info, 170, 170, 0, 0, 0xFFFFFF, &fitted);
  for (auto _ : state) {
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_EncodeThumbnailOnly)->Unit(benchmark::kMicrosecond);

void BM_ImageMagickThumbnail(benchmark::State& state) {
  Cover();
  const std::string cmd = "convert '" + (Dir() / "cover.jpg").string() + "' -thumbnail 170x170 '" +
                          (Dir() / "thumb.jpg").string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed (is ImageMagick installed?)");
  }
}
BENCHMARK(BM_ImageMagickThumbnail)->Unit(benchmark::kMillisecond);

void BM_ImageMagickStartOnly(benchmark::State& state) {
  for (auto _ : state) {
    if (std::system("convert -version >/dev/null") != 0) state.SkipWithError("convert failed");
  }
}
BENCHMARK(BM_ImageMagickStartOnly)->Unit(benchmark::kMillisecond);

// ---- Thumbnails of a catalog's covers ----
//
// A catalog of 50,000 albums, every 50th with a cover of 300 x 240 pixels: 500 covers made into
// 80 x 80 thumbnails as the album list's loader thread makes them (its own database object, the
// file opened read-only per cover, the cover decoded at a reduced scale, fitted, sharpened, added
// to the cache; Arg 1 all inside one batch), against QImage decoding the same JPEGs and scaling them smoothly to 80 x 80.

constexpr int kCatalogAlbums = 50000;
constexpr int kCatalogCoverEvery = 50;
constexpr int kCatalogThumbnails = 500;

plat::DWORD CatalogAlbumId(int i) { return (static_cast<plat::DWORD>(i) * 2654435761u & 0xFFFFFF00u) | 0x10u; }

std::string CatalogCover(int i) {
  const int w = 300, h = 240;
  BITMAPINFO info{};
  FillDibHeader(&info, w, h, 24);
  const std::size_t stride = DibStride24(w);
  std::vector<BYTE> bits(stride * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = &bits[y * stride + x * 3];
      p[0] = static_cast<BYTE>(x + i), p[1] = static_cast<BYTE>(y * 2), p[2] = static_cast<BYTE>((x ^ y) + i);
    }
  MallocBytes bytes;
  std::size_t length = 0;
  if (!EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 85)) std::abort();
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

std::filesystem::path CoverCatalogFile() { return Dir() / "covers_v1_50000.tkb"; }

// Built once per folder; a half-written file from an interrupted run is built again.
void EnsureCoverCatalog() {
  const auto ready = Dir() / "covers_v1_50000.ready";
  if (std::filesystem::exists(ready)) return;
  plat::ComPtr<tarvik::CTKDatabase> db;
  db.Attach(vlmbench::NewCatalogFile(CoverCatalogFile()));
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kCatalogAlbums; ++i) {
      const plat::DWORD id = CatalogAlbumId(i);
      plat::ComPtr<tarvik::ICatalogRecord> record;
      if (plat::FAILED(db->NewRecord(id, record.ReleaseAndGetAddressOf()))) std::abort();
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      object->SetFieldValue(tarvik::kFieldTitle, plat::Variant("Album " + std::to_string(i)));
      object->SetFieldValue(tarvik::kFieldArtist, plat::Variant("Artist " + std::to_string(i * 7919 % 2003)));
      object->SetFieldValue(tarvik::kFieldFormat, plat::Variant("CD"));
      if (i % kCatalogCoverEvery == 0) {
        const std::string cover = CatalogCover(i);
        record->SetPicture(u"cover", 0, reinterpret_cast<const BYTE*>(cover.data()), static_cast<plat::ULONG>(cover.size()));
      }
      const tarvik::RecordHeader header{id, 0, 0};
      (void)record->SetHeader(&header);
      if (plat::FAILED(record->Save())) std::abort();
    }
    if (plat::FAILED(lock.Finish())) std::abort();
  }
  db->Close(false);
  std::ofstream(ready) << "ready\n";
}

void BM_CatalogThumbnails(benchmark::State& state) {
  EnsureCoverCatalog();
  auto db = tarvik::CTKDatabase::Make();
  if (plat::FAILED(db->Open(CoverCatalogFile().string(), true, false))) std::abort();
  std::vector<plat::DWORD> ids;
  for (int i = 0; i < kCatalogAlbums && int(ids.size()) < kCatalogThumbnails; i += kCatalogCoverEvery)
    ids.push_back(CatalogAlbumId(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<tarvik::CThumbnailCache>(80, plat::TRUE);
    cache->EnsureImageList();
    state.ResumeTiming();
    // Arg 1: every cover read inside one batch, which shows what taking the lock per cover costs.
    if (state.range(0) == 1 && plat::FAILED(db->BeginBatch())) std::abort();
    for (plat::DWORD id : ids) {
      if (tarvik::LoadThumbnail(cache.get(), 80, db.Get(), id, 0xFFFFFF) < 0) state.SkipWithError("no thumbnail");
    }
    if (state.range(0) == 1) (void)db->EndBatch();
  }
  db->Close(false);
  state.SetItemsProcessed(state.iterations() * std::int64_t(ids.size()));
}
BENCHMARK(BM_CatalogThumbnails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CatalogThumbnails_QImage(benchmark::State& state) {
  std::vector<QByteArray> covers;
  for (int i = 0; i < kCatalogAlbums && int(covers.size()) < kCatalogThumbnails; i += kCatalogCoverEvery) {
    const std::string bytes = CatalogCover(i);
    covers.push_back(QByteArray(bytes.data(), qsizetype(bytes.size())));
  }
  for (auto _ : state) {
    for (const QByteArray& bytes : covers) {
      const QImage image = QImage::fromData(bytes).scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      if (image.isNull()) state.SkipWithError("QImage could not decode a cover");
      benchmark::DoNotOptimize(image.bits());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(covers.size()));
}
BENCHMARK(BM_CatalogThumbnails_QImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // QImage finds its JPEG reader through the application's plugins.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
