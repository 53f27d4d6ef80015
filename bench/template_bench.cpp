// Template throughput: an album list page of 1,000 rows, each with values, a condition and a
// nested track loop, rendered into memory. Reports pages and bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "plat/archive/memory_file.h"
#include "vlmimg/template_processor.h"

namespace {

using vlmimg::BOOL;

// The track loop sits inside the album loop, so its tags are expanded once per track for each
// album row.
const char kPage[] =
    "<html><body><h1><tkx:title/></h1><table>\r\n"
    "<tkx:album(all)><tr class=\"<tkx:if(odd)>odd<tkx:else>even</tkx:if>\">"
    "<td><tkx:artist/></td><td><tkx:name/></td><td><tkx:year>unknown</tkx:year></td>"
    "<td><tkx:track><tkx:tracktitle/>; </tkx:track></td></tr>\r\n</tkx:album>"
    "</table></body></html>\r\n";

class AlbumListPage : public vlmimg::CTemplateProcessor {
 public:
  // The size passed is sizeof kPage less one, which leaves out the literal's closing zero byte.
  explicit AlbumListPage(plat::ByteStream* out) : CTemplateProcessor(kPage, int(sizeof kPage - 1), plat::TRUE) {
    SetOutput(out);
    SetName("bench.tkx");
  }
  BOOL GetTagText(const char* name, int, char**, std::string& text) override {
    const std::string n = name;
    if (n == "title") {
      text = "My collection";
    } else if (n == "artist") {
      text.assign("Artist ").append(std::to_string(album_));
    } else if (n == "name") {
      text.assign("Album title number ").append(std::to_string(album_));
    } else if (n == "year") {
      // Multiples of seven, album 0 included, give an empty year; album 61 gives 1960 + 1 = 1961.
      text = album_ % 7 ? std::to_string(1960 + album_ % 60) : std::string();
    } else if (n == "tracktitle") {
      text.assign("Track ").append(std::to_string(track_ + 1));
    } else {
      return plat::FALSE;
    }
    return plat::TRUE;
  }
  BOOL EvaluateCondition(const char* name) override { return std::string(name) == "odd" && album_ % 2; }
  // Moves the counter to index + 1 and reports whether that item exists. For albums, index 998
  // selects 999 and continues; index 999 gives 1000, which equals kAlbums, and ends the loop.
  BOOL NextIteration(const char* name, int, char**, int index) override {
    if (std::string(name) == "album") {
      album_ = index + 1;
      return album_ < kAlbums;
    }
    if (std::string(name) == "track") {
      track_ = index + 1;
      return track_ < 4;
    }
    return plat::FALSE;
  }
  BOOL BeginTag(const char* name, int argc, char** argv, BOOL* repeat) override {
    // Built-in tags are tried first, so only names they decline reach the two loops below.
    if (HandleBuiltinTag(name, argc, argv, repeat)) return plat::TRUE;
    const std::string n = name;
    // The first pass runs before NextIteration sets a counter, so it must start at zero here.
    // Without the reset, track_ would still be 4 from the previous album's list.
    if (n == "album") album_ = 0;
    else if (n == "track") track_ = 0;
    else return plat::FALSE;
    *repeat = plat::TRUE;
    return plat::TRUE;
  }
  void EndTag(const char*, int, char**) override {}

 private:
  static constexpr int kAlbums = 1000;
  int album_ = 0;
  int track_ = 0;
};

void BM_AlbumListPage(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new output and page per iteration keep pages from piling up in one buffer, and their
    // construction is timed too.
    plat::MemoryFile out;
    AlbumListPage page(&out);
    if (!page.Run()) state.SkipWithError(page.GetErrorMessage().c_str());
    // Assigned, not summed: it holds one page's size, which is multiplied by the iteration count
    // below.
    bytes = out.Bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
  state.counters["page_bytes"] = double(bytes);
}
BENCHMARK(BM_AlbumListPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
