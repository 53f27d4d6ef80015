// A corpus of 100,000 xmcd records, written once to a temporary file, parsed whole by the suite's
// parser and, in the same run, by the Python script a user would write for the job
// (bench/xmcd_ref.py: split into records, read KEY=value lines, join continuations).
//
// The records are of realistic make: 8 to 25 tracks with their frame offsets, artist / title
// lines, year and genre, track titles of which a few run past one line, notes (EXTD) over several
// continuation lines, a tenth of them liner notes of several KB, per-track notes (EXTT) on a third
// of the tracks and long ones on some discs, some accented letters.
//
//   ParseCorpus    read the file, then ParseXmcdRecord on every record (finding each record's end)
//   PythonScript   python3 xmcd_ref.py on the same file; its own clock covers read, decode, parse
//
// Both report records per second (the "records" rate) and bytes per second; the summary at the
// end prints the two side by side. Goal for ParseCorpus: at least 50 MB/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vlmapi/xmcd.h"

#ifndef VLM_BENCH_SOURCE_DIR
#define VLM_BENCH_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100000;

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string Record(int index) {
    const int tracks = 8 + Uniform(18);  // 8..25
    std::string t;
    t.reserve(4096);
    t += "# xmcd\n#\n# Track frame offsets:\n";
    unsigned frame = 150;
    std::vector<unsigned> offsets;
    for (int i = 0; i < tracks; ++i) {
      offsets.push_back(frame);
      t += "#\t" + std::to_string(frame) + "\n";
      frame += 9000 + static_cast<unsigned>(Uniform(21000));
    }
    t += "#\n# Disc length: " + std::to_string(frame / 75 + 2) + " seconds\n#\n";
    t += "# Revision: " + std::to_string(Uniform(12)) + "\n";
    t += "# Processed by: cddb test server 1.0\n# Submitted via: Velmorin 6.0\n#\n";
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(random_()));
    t += std::string("DISCID=") + id + "\n";
    const bool various = index % 9 == 0;
    t += "DTITLE=" + (various ? std::string("Various") : Phrase(1 + Uniform(3))) + " / " + Phrase(1 + Uniform(5)) +
         (index % 13 == 0 ? ", CD " + std::to_string(1 + Uniform(3)) : "") + "\n";
    t += "DYEAR=" + std::to_string(1955 + Uniform(70)) + "\n";
    static const char* genres[] = {"Rock", "Jazz", "Classical", "Pop", "Folk", "Soundtrack", "Blues", "Electronic"};
    t += std::string("DGENRE=") + genres[Uniform(8)] + "\n";
    for (int i = 0; i < tracks; ++i) {
      std::string title = (various ? Phrase(1 + Uniform(2)) + " / " : "") + Phrase(1 + Uniform(6));
      if (Uniform(20) == 0) title += " (" + Phrase(40 + Uniform(20)) + ")";  // runs past one line
      Continued(&t, "TTITLE" + std::to_string(i), title);
    }
    std::string notes = Sentence(20 + Uniform(100));
    if (index % 10 == 0) {  // liner notes of several KB, paragraphs as \n escapes
      const int paragraphs = 5 + Uniform(20);
      for (int p = 0; p < paragraphs; ++p) notes += "\\n\\n" + Sentence(40 + Uniform(60));
    }
    Continued(&t, "EXTD", notes);
    const bool longTrackNotes = index % 20 == 0;
    for (int i = 0; i < tracks; ++i) {
      std::string note;
      if (Uniform(3) == 0) note = Sentence(5 + Uniform(15));
      if (longTrackNotes && i % 4 == 0) note += "\\n" + Sentence(150 + Uniform(150));
      Continued(&t, "EXTT" + std::to_string(i), note);
    }
    t += "PLAYORDER=\n.\n";
    return t;
  }

 private:
  int Uniform(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string Word() {
    static const char* words[] = {
        "love",  "night",   "blue",   "river", "stone",  "fire",   "city",    "dream",   "light",  "road",
        "heart", "summer",  "rain",   "song",  "time",   "world",  "golden",  "silver",  "ocean",  "wind",
        "dance", "morning", "shadow", "home",  "letter", "mirror", "highway", "garden",  "winter", "echo",
        "café",  "für",     "señor",  "ñandú", "élan",   "Zürich", "naïve",   "smörgås", "été",    "año"};
    return words[Uniform(static_cast<int>(std::size(words)))];
  }
  std::string Phrase(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      std::string w = Word();
      if (i == 0 || Uniform(3) == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      if (i) text += ' ';
      text += w;
    }
    return text;
  }
  std::string Sentence(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      if (i) text += ' ';
      text += Word();
      if (i % 12 == 11) text += Uniform(2) ? ',' : '.';
    }
    text += '.';
    return text;
  }
  // KEY=value, continued on further KEY= lines of at most 256 bytes of value each, as servers
  // write long values (an empty value still gets its line).
  static void Continued(std::string* out, const std::string& key, const std::string& value) {
    if (value.empty()) {
      *out += key + "=\n";
      return;
    }
    for (std::size_t at = 0; at < value.size(); at += 256) *out += key + "=" + value.substr(at, 256) + "\n";
  }

  std::mt19937 random_;
};

struct Corpus {
  fs::path folder;
  fs::path file;
  std::uint64_t bytes = 0;
  ~Corpus() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

const Corpus& TheCorpus() {
  static const Corpus* corpus = [] {
    auto* c = new Corpus;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlm-xmcd-corpus-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    c->folder = pattern;
    c->file = c->folder / "corpus.xmcd";
    std::ofstream out(c->file, std::ios::binary);
    Generator generator(20261214);
    for (int i = 0; i < kRecords; ++i) {
      const std::string record = generator.Record(i);
      c->bytes += record.size();
      out << record;
    }
    if (!out.flush()) {
      std::fprintf(stderr, "cddb_parse_bench: cannot write %s\n", c->file.c_str());
      std::exit(1);
    }
    std::atexit([] { delete corpus; });
    return c;
  }();
  return *corpus;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

struct Figures {
  double recordsPerSecond = 0;
  double megabytesPerSecond = 0;
} g_native, g_python;

void ParseCorpus(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  std::int64_t records = 0, bytes = 0, failures = 0;
  vlmapi::XmcdRecord record;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string text = ReadWhole(corpus.file);
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
      if (!vlmapi::ParseXmcdRecord(p, &record)) ++failures;
      benchmark::DoNotOptimize(record.keys.size());
      ++records;
      const char* dot = std::strstr(p, "\n.\n");
      if (!dot) break;
      p = dot + 3;
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (failures) state.SkipWithError("a record did not parse");
  state.SetBytesProcessed(bytes);
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["avg_record_bytes"] = static_cast<double>(corpus.bytes) / kRecords;
  g_native = {records / seconds, bytes / seconds / 1e6};
}

void PythonScript(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  const std::string command =
      "python3 '" VLM_BENCH_SOURCE_DIR "/xmcd_ref.py' '" + corpus.file.string() + "'";
  double records = 0, bytes = 0, total = 0;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string line;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
    if (!pipe || ::pclose(pipe) != 0) {
      state.SkipWithError("python3 xmcd_ref.py failed");
      return;
    }
    auto number = [&](const char* key) {
      const std::size_t at = line.find(std::string("\"") + key + "\": ");
      return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + std::strlen(key) + 4);
    };
    const double seconds = number("seconds");
    if (number("records") != kRecords || seconds <= 0) {
      state.SkipWithError(("unexpected answer: " + line).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    records += number("records");
    bytes += number("bytes");
    total += seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["records"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
  g_python = {records / total, bytes / total / 1e6};
}

BENCHMARK(ParseCorpus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PythonScript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Corpus& corpus = TheCorpus();
  std::printf("corpus: %d records, %.1f MB, %.0f bytes per record on average\n", kRecords, corpus.bytes / 1e6,
              static_cast<double>(corpus.bytes) / kRecords);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_native.recordsPerSecond > 0 && g_python.recordsPerSecond > 0) {
    std::printf("\nParseXmcdRecord: %.0f records/s, %.1f MB/s\n", g_native.recordsPerSecond, g_native.megabytesPerSecond);
    std::printf("Python script:   %.0f records/s, %.1f MB/s\n", g_python.recordsPerSecond, g_python.megabytesPerSecond);
    std::printf("ratio: %.1fx the records per second of the script\n", g_native.recordsPerSecond / g_python.recordsPerSecond);
  }
  return 0;
}
