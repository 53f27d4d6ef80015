// The APE, MP4, Ogg, FLAC and WMA readers against files that outside tools wrote: every field of
// the mapping read back as the tool wrote it, lengths against the tools' own figures, and the
// rules of each format that no tool shows by itself (atom orders, multi-page comment packets,
// covers, ID3 tags in front of FLAC streams) on small hand-made files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "medialib/flac_tags.h"
#include "medialib/media_file_info.h"
#include "tag_fixtures.h"
#include "vlmapi/text_conversion.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::string>;

// Every field of a MediaFileInfo by name, numbers as decimal text.
Fields FieldsOf(const MediaFileInfo& i) {
  // ExpectFields walks exactly these entries, so a field left out here is checked by no test that
  // goes through it. A new field of MediaFileInfo needs an entry under its own name.
  return {{"title", i.title},         {"artist", i.artist},       {"artistSort", i.artistSort},
          {"album", i.album},         {"date", i.date},           {"comment", i.comment},
          {"lyrics", i.lyrics},       {"composer", i.composer},   {"conductor", i.conductor},
          {"lyricist", i.lyricist},   {"recordingDates", i.recordingDates},
          {"performer", i.performer}, {"label", i.label},         {"fileName", i.fileName},
          {"genre", i.genre},         {"genre2", i.genre2},       {"tagKind", std::to_string(i.tagKind)},
          {"track", std::to_string(i.track)}, {"disc", std::to_string(i.disc)},
          {"bpm", std::to_string(i.bpm)},     {"fileSize", std::to_string(i.fileSize)},
          {"nameTitle", i.nameTitle}, {"bitRate", std::to_string(i.bitRate)},
          {"length", std::to_string(i.length)}, {"format", i.format}};
}

// The fields named in `want` hold those values; every other field kept its default.
void ExpectFields(const MediaFileInfo& info, const Fields& want, const std::string& what) {
  const Fields got = FieldsOf(info);
  // The defaults come from a freshly made MediaFileInfo, so a default that is not empty or zero,
  // such as a track of -1, need not be spelled out by the tests.
  const Fields defaults = FieldsOf(MediaFileInfo{});
  // Looping over the fields read, not over the wanted ones, is what catches a reader that writes
  // into a field the file gave no value for.
  for (const auto& [name, value] : got) {
    const auto w = want.find(name);
    if (w != want.end())
      EXPECT_EQ(value, w->second) << what << ": field " << name;
    else
      EXPECT_EQ(value, defaults.at(name)) << what << ": field " << name << " should be untouched";
  }
  // A misspelled name in `want` would never be looked up by the loop above and its value would go
  // unchecked, so each wanted name must exist among the fields.
  for (const auto& [name, value] : want) EXPECT_TRUE(got.count(name)) << what << ": no field " << name;
}

// What every tool writes: text with letters outside ASCII, so the UTF-8 path is exercised.
const std::string kTitle = "\xC4\x8C" "aj f\xC3\xBCr zwei";  // "Čaj für zwei"
// No split literal is needed here because 'n' is no hex digit and ends the escape. In the title
// the 'a' after \x8C would be taken into the escape, hence the two adjacent literals.
const std::string kArtist = "\xC3\x85nna";                   // "Ånna"
const std::string kAlbum = "Winter Songs";
const std::string kDate = "2003";
const std::string kComment = "Live take";
// The line break inside the value checks that lyrics come back with their lines intact.
const std::string kLyrics = "la la\nla di";
const std::string kComposer = "Karl Wei\xC3\x9F";
const std::string kGenre = "Jazz";

// Some entries exercise a mapping rule as well as a field: ARTIST appears twice, DESCRIPTION and
// COMMENT compete for one field, and TRACKNUMBER carries a total. VorbisFields holds the outcome,
// so the two lists must change together.
std::vector<std::string> VorbisComments() {
  return {"TITLE=" + kTitle,        "ARTIST=" + kArtist,      "ARTIST=Bo",           "ARTISTSORT=Anna",
          "ALBUM=" + kAlbum,        "DATE=" + kDate,          "DESCRIPTION=" + kComment, "COMMENT=second",
          "LYRICS=" + kLyrics,      "COMPOSER=" + kComposer,  "CONDUCTOR=Ida Maestra", "LYRICIST=Poet One",
          "PERFORMER=Band Two",     "LABEL=Tiny Label",       "GENRE=" + kGenre,     "TRACKNUMBER=7/12",
          "BPM=120"};
}

// What VorbisComments must turn into: the two artists joined as "Ånna, Bo", the comment from
// DESCRIPTION because it comes before COMMENT, and track 7 out of "7/12". The length is not set
// here, since it depends on the audio; MakeOgg and MakeFlac add it.
Fields VorbisFields(const std::string& format) {
  return {{"title", kTitle},         {"artist", kArtist + ", Bo"},   {"artistSort", "Anna"},
          {"album", kAlbum},         {"date", kDate},                {"comment", kComment},
          {"lyrics", kLyrics},       {"composer", kComposer},        {"conductor", "Ida Maestra"},
          {"lyricist", "Poet One"},  {"performer", "Band Two"},      {"label", "Tiny Label"},
          {"genre", kGenre},         {"track", "7"},                 {"bpm", "120"},
          {"format", format}};
}

// Puts the flag in front of each value, as the encoders expect one flag per comment: "-c" with
// {"A=1", "B=2"} gives -c A=1 -c B=2.
std::vector<std::string> WithFlag(const char* flag, const std::vector<std::string>& values) {
  std::vector<std::string> args;
  for (const std::string& v : values) args.insert(args.end(), {flag, v});
  return args;
}

// One format: how the tools make the file (and the figures the tools give for it), and how the
// scan reads it.
struct ToolCase {
  // Serves as the failure text and, with its other characters replaced, as the test name, so it
  // must stay unique within kToolCases.
  const char* what;
  // Returns false when a tool could not be run or its figures could not be used; `file` and `want`
  // count only after true.
  std::function<bool(const fs::path& dir, fs::path* file, Fields* want)> make;
  // Holds the expectations on the reader's return value itself, because the readers differ in
  // signature and result type.
  std::function<void(const fs::path& file, MediaFileInfo* info, MediaCoverSlot* cover)> read;
};

// Test names show the case, not the bytes of its functions.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.what; }

// The stream lives only until this function returns, so the reader must not keep the pointer. The
// function returns void because ASSERT_TRUE needs that. A failed open leaves this function only:
// the caller goes on with an info that was never filled.
void ReadWithStream(const fs::path& file, const std::function<void(plat::ByteStream*)>& reader) {
  int error = 0;
  auto stream = OpenMediaFileForReading(file.string(), &error);
  ASSERT_TRUE(stream) << file << ": " << error;
  reader(stream.get());
}

// The playing time of an audio file in 1/75 second, from the sample count and rate that ffprobe
// reads from it; -1 when ffprobe cannot tell.
long long ProbedLength(const fs::path& file) {
  std::string figures;
  // This output format prints plain key=value lines without section marks, which the loop below
  // relies on. Only the first audio stream is asked for.
  if (!tagtest::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=sample_rate,duration_ts", "-of", "default=noprint_wrappers=1", file.string()},
                    &figures))
    return -1;
  // The starting values stand for "not reported": without a rate line or a sample line the result
  // below is -1.
  long long rate = 0, samples = -1;
  std::istringstream lines(figures);
  for (std::string line; std::getline(lines, line);) {
    // Both keys are 12 characters long including the equals sign, so the number starts at offset
    // 12 in either case. The lines are matched by key, so their order does not matter.
    if (line.rfind("sample_rate=", 0) == 0) rate = std::atoll(line.c_str() + 12);
    if (line.rfind("duration_ts=", 0) == 0) samples = std::atoll(line.c_str() + 12);
  }
  // Multiplying before dividing keeps the fraction until one final truncation: 160965 samples at
  // 22050 Hz give 547.5, hence 547. Dividing first would lose up to a whole second.
  return rate > 0 && samples >= 0 ? samples * 75 / rate : -1;
}

bool MakeOgg(const fs::path& dir, fs::path* file, Fields* want) {
  *file = dir / "song.ogg";
  // Options go first, then the comment pairs, and the input file last.
  std::vector<std::string> argv = {"oggenc", "-Q", "-o", file->string()};
  const auto comments = WithFlag("-c", VorbisComments());
  argv.insert(argv.end(), comments.begin(), comments.end());
  argv.push_back((dir / "tone.wav").string());
  *want = VorbisFields("OGG");
  // The tone has to exist before oggenc runs, and the length is probed from the finished file,
  // which is why it joins the map last.
  if (!tagtest::MakeTone(dir / "tone.wav", 1.0) || !tagtest::Run(argv)) return false;
  (*want)["length"] = std::to_string(ProbedLength(*file));
  return true;
}

bool MakeFlac(const fs::path& dir, fs::path* file, Fields* want) {
  *file = dir / "song.flac";
  std::vector<std::string> argv = {"flac", "--totally-silent", "-f", "-o", file->string()};
  const auto comments = WithFlag("-T", VorbisComments());
  argv.insert(argv.end(), comments.begin(), comments.end());
  argv.push_back((dir / "tone.wav").string());
  std::string figures;
  // The short-circuit chain fixes the order: tone, encoding, picture, import into the encoded
  // file, then the figures. The 3 in the picture specification is the FLAC picture type for a
  // front cover, which the cover test below expects to read back.
  if (!tagtest::MakeTone(dir / "tone.wav", 2.5) || !tagtest::Run(argv) || !tagtest::MakePicture(dir / "cover.png") ||
      !tagtest::Run({"metaflac", "--import-picture-from=3|image/png|front||" + (dir / "cover.png").string(),
                     file->string()}) ||
      !tagtest::Run({"metaflac", "--show-total-samples", "--show-sample-rate", file->string()}, &figures))
    return false;
  // The two numbers are read in the order the options asked for them, samples first. Swapping the
  // options would turn the expected length upside down without any parse error.
  unsigned long long samples = 0, rate = 0;
  std::istringstream(figures) >> samples >> rate;
  *want = VorbisFields("FLAC");
  (*want)["length"] = std::to_string(samples * 75 / rate);
  return rate != 0;
}

constexpr const char* kTagMp4 = R"(
import sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
title, artist, album, date, comment, genre, composer = sys.argv[2:9]
f['\xa9nam'] = [title]; f['\xa9ART'] = [artist]; f['\xa9alb'] = [album]; f['\xa9day'] = [date]
f['\xa9cmt'] = [comment]; f['\xa9gen'] = [genre]; f['\xa9wrt'] = [composer]
f['trkn'] = [(7, 12)]; f['disk'] = [(2, 2)]; f['tmpo'] = [120]
f.save()
)";
// The movie header's time scale and duration, as mutagen finds them.
constexpr const char* kMp4MovieHeader = R"(
import struct, sys
from mutagen.mp4 import Atoms
with open(sys.argv[1], 'rb') as fh:
    mvhd = Atoms(fh).path(b'moov', b'mvhd')[-1]
    ok, data = mvhd.read(fh)
    if data[0] == 0: print(*struct.unpack('>II', data[12:20]))
    else: print(*struct.unpack('>IQ', data[20:32]))
)";

// The wanted map has no "format" entry, so ExpectFields demands that the MP4 reader leaves that
// field at its default, unlike the other readers here.
bool MakeM4a(const fs::path& dir, fs::path* file, Fields* want) {
  *file = dir / "song.m4a";
  std::string figures;
  // The movie header is read after tagging, so the figures describe the file as the reader will
  // see it.
  if (!tagtest::MakeTone(dir / "tone.wav", 2.0) ||
      !tagtest::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", (dir / "tone.wav").string(), "-c:a", "aac", "-b:a",
                     "64k", file->string()}) ||
      !tagtest::RunPython(kTagMp4, {file->string(), kTitle, kArtist, kAlbum, kDate, kComment, kGenre, kComposer}) ||
      !tagtest::RunPython(kMp4MovieHeader, {file->string()}, &figures))
    return false;
  // The expected length is rounded to the nearest 1/75 second by adding half the time scale before
  // dividing, where the Ogg and FLAC figures are truncated. The expected track works out as 7 + 2
  // * 256 = 519.
  unsigned long long timeScale = 0, duration = 0;
  std::istringstream(figures) >> timeScale >> duration;
  // mutagen writes trkn before disk, so disc 2 raises track 7 into the second disc's range.
  *want = {{"title", kTitle}, {"artist", kArtist}, {"album", kAlbum}, {"date", kDate},
           {"comment", kComment}, {"genre", kGenre}, {"composer", kComposer}, {"track", std::to_string(7 + 2 * 256)},
           {"bpm", "120"}, {"length", std::to_string((duration * 75 + timeScale / 2) / timeScale)}};
  return timeScale != 0;
}

// The file is opened again after saving, so the printed length in milliseconds and the bit rate
// come from the file as written. The track is stored as a number, not as text.
constexpr const char* kTagWma = R"(
import sys
from mutagen.asf import ASF, ASFDWordAttribute
f = ASF(sys.argv[1])
title, artist, album, date, comment, genre, track = sys.argv[2:9]
f['Title'] = [title]; f['Author'] = [artist]; f['Description'] = [comment]
f['WM/AlbumTitle'] = [album]; f['WM/Year'] = [date]; f['WM/Genre'] = [genre]
f['WM/Track'] = [ASFDWordAttribute(int(track))]
f.save()
f = ASF(sys.argv[1])
print(round(f.info.length * 1000), f.info.bitrate)
)";

// The stored track counts from zero, so the field is expected one higher: 6 reads as 7. The
// expected length counts whole 40 ms steps of three 1/75 seconds each, dividing first: 2020 ms are
// 50 steps and give 150, not 151.
bool MakeWmaWithTrack(const fs::path& dir, int storedTrack, fs::path* file, Fields* want, long long* ms) {
  *file = dir / "song.wma";
  std::string figures;
  if (!tagtest::MakeTone(dir / "tone.wav", 2.0, 44100, 2) ||
      !tagtest::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", (dir / "tone.wav").string(), "-c:a", "wmav2",
                     "-b:a", "64k", file->string()}) ||
      !tagtest::RunPython(kTagWma, {file->string(), kTitle, kArtist, kAlbum, kDate, kComment, kGenre,
                                    std::to_string(storedTrack)},
                          &figures))
    return false;
  long long bitsPerSecond = 0;
  // The order matches the script's print: milliseconds, then bits per second. The bit rate field
  // is in thousands, so the second figure is divided by 1000.
  std::istringstream(figures) >> *ms >> bitsPerSecond;
  *want = {{"title", kTitle}, {"artist", kArtist}, {"album", kAlbum}, {"date", kDate}, {"comment", kComment},
           {"genre", kGenre}, {"track", std::to_string(storedTrack + 1)},
           {"bitRate", std::to_string(bitsPerSecond / 1000)}, {"length", std::to_string(*ms * 10000 / 400000 * 3)},
           {"format", "WMA"}};
  return true;
}

// Takes keys and values alternately after the file name; the two slices with step 2 pair them up
// again.
constexpr const char* kTagApe = R"(
import sys
from mutagen.apev2 import APEv2
t = APEv2()
for key, value in zip(sys.argv[2::2], sys.argv[3::2]): t[key] = value
t.save(sys.argv[1])
)";

bool MakeApe(const fs::path& dir, fs::path* file, Fields* want) {
  *file = dir / "song.ape";
  // No encoder is needed: the file is a bare stream header for three seconds at 44100 Hz, and
  // mutagen adds the tag to it. Three seconds are 3000 * 3 / 40 = 225 units of 1/75 second.
  vlmtest::WriteFile(*file, tagtest::ApeStreamHeader(44100, 44100 * 3));
  *want = {{"title", kTitle}, {"artist", kArtist}, {"album", kAlbum}, {"date", kDate}, {"comment", kComment},
           {"lyrics", kLyrics}, {"composer", kComposer}, {"label", "Tiny Label"}, {"genre", kGenre},
           {"track", "7"}, {"length", std::to_string(3000 * 3 / 40)}, {"format", "APE"}};
  return tagtest::RunPython(kTagApe, {file->string(), "Title", kTitle, "Artist", kArtist, "Album", kAlbum, "Year",
                                      kDate, "Comment", kComment, "Lyrics", kLyrics, "Composer", kComposer,
                                      "Copyright", "Tiny Label", "Genre", kGenre, "Track", "7/12"});
}

const ToolCase kToolCases[] = {
    {"Ogg Vorbis by oggenc", MakeOgg,
     [](const fs::path& f, MediaFileInfo* info, MediaCoverSlot*) {
       // The tag switch stands before the code page here and in ReadFlacTags.
       ReadWithStream(f, [&](plat::ByteStream* s) { EXPECT_TRUE(ReadOggTags(s, info, plat::TRUE, CP_UTF8)); });
     }},
    {"FLAC by flac and metaflac", MakeFlac,
     [](const fs::path& f, MediaFileInfo* info, MediaCoverSlot* cover) {
       ReadWithStream(f, [&](plat::ByteStream* s) { EXPECT_EQ(ReadFlacTags(s, info, plat::TRUE, CP_UTF8, cover, 90), kFlacRead); });
     }},
    {"MP4 by ffmpeg and mutagen", MakeM4a,
     [](const fs::path& f, MediaFileInfo* info, MediaCoverSlot*) {
       // The last two arguments are the other way round from the Ogg and FLAC readers: code page
       // first, then the tag switch.
       ReadWithStream(f, [&](plat::ByteStream* s) { EXPECT_TRUE(ReadM4aTags(s, info, CP_UTF8, plat::TRUE)); });
     }},
    {"WMA by ffmpeg and mutagen",
     [](const fs::path& dir, fs::path* file, Fields* want) {
       // The figure is of no further use here, since the expected length derived from it is
       // already in `want`.
       long long ms = 0;
       return MakeWmaWithTrack(dir, 6, file, want, &ms);
     },
     [](const fs::path& f, MediaFileInfo* info, MediaCoverSlot*) {
       // This reader takes a path instead of a stream, so it does not go through ReadWithStream.
       EXPECT_TRUE(ReadWmaTags(f.string().c_str(), info, CP_UTF8));
     }},
    {"APE tag by mutagen", MakeApe,
     [](const fs::path& f, MediaFileInfo* info, MediaCoverSlot*) {
       ReadWithStream(f, [&](plat::ByteStream* s) { EXPECT_TRUE(ReadApeTags(s, info, CP_UTF8)); });
     }},
};

class ToolWrittenFiles : public vlmtest::IsolatedTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolWrittenFiles, EveryMappedFieldReadsBackAsTheToolWroteIt) {
  const ToolCase& c = GetParam();
  fs::path file;
  Fields want;
  // A tool that is not installed makes this test fail; it is not skipped.
  ASSERT_TRUE(c.make(env_.root(), &file, &want)) << c.what;
  MediaFileInfo info;
  // Passed to every case, though only the FLAC one hands it on; the cover's content has its own
  // test below.
  MediaCoverSlot cover;
  c.read(file, &info, &cover);
  ExpectFields(info, want, c.what);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolWrittenFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& p) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "Ogg Vorbis by oggenc" becomes Ogg_Vorbis_by_oggenc.
                           std::string name = p.param.what;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

using IsolatedTagTest = vlmtest::IsolatedTest;

TEST_F(IsolatedTagTest, AFlacFrontCoverInPngFillsTheEmptyCoverSlotAsPng) {
  fs::path file;
  Fields want;
  ASSERT_TRUE(MakeFlac(env_.root(), &file, &want));
  MediaFileInfo info;
  MediaCoverSlot cover;
  ReadWithStream(file, [&](plat::ByteStream* s) { ReadFlacTags(s, &info, plat::TRUE, CP_UTF8, &cover, 90); });
  EXPECT_EQ(cover.kind, kCoverKindPng);
  EXPECT_EQ(cover.pictureType, 3);
  const std::string png = tagtest::FileBytes(env_.root() / "cover.png");
  // The picture must come back byte for byte as the file that metaflac imported, not decoded or
  // encoded anew.
  EXPECT_EQ(std::string(cover.bytes.begin(), cover.bytes.end()), png);

  // A slot that already holds a picture (from an earlier file) keeps it.
  MediaCoverSlot taken;
  // Three arbitrary bytes are enough to make the slot count as filled. The file read next does
  // contain a cover, so an overwrite would show in both kind and size.
  taken.bytes = {1, 2, 3};
  taken.kind = kCoverKindJpeg;
  ReadWithStream(file, [&](plat::ByteStream* s) { ReadFlacTags(s, &info, plat::TRUE, CP_UTF8, &taken, 90); });
  EXPECT_EQ(taken.kind, kCoverKindJpeg);
  EXPECT_EQ(taken.bytes.size(), 3u);
}

TEST_F(IsolatedTagTest, AWmaTrackOfZeroIsTrackOne) {
  fs::path file;
  Fields want;
  long long ms = 0;
  // A stored 0 is a real track number in this zero-based item, the first one, and must not be
  // taken for "no track".
  ASSERT_TRUE(MakeWmaWithTrack(env_.root(), 0, &file, &want, &ms));
  MediaFileInfo info;
  EXPECT_TRUE(ReadWmaTags(file.string().c_str(), &info, CP_UTF8));
  EXPECT_EQ(info.track, 1);
  EXPECT_TRUE(LoadWmaEditor());
}

TEST_F(IsolatedTagTest, OggLengthsComeFromTheLastPageAsTheSampleCountIsWithTagsOrWithout) {
  struct Case {
    const char* what;
    int rate, channels;
    double seconds;
    plat::BOOL readTags;
    std::size_t junkAfter;  // bytes appended after the last page
  } cases[] = {
      {"mono at 22050 Hz", 22050, 1, 7.3, plat::TRUE, 0},
      {"stereo at 44100 Hz, tags not read", 44100, 2, 1.0, plat::FALSE, 0},
      {"48000 Hz over many pages", 48000, 2, 12.5, plat::TRUE, 0},
      {"bytes after the stream", 44100, 1, 2.0, plat::TRUE, 1000},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter goes up once per case, here, and the next line reuses it, so each tone and song
    // pair shares a number and no case sees the files of another.
    const fs::path tone = env_.root() / ("tone" + std::to_string(++n) + ".wav");
    const fs::path file = env_.root() / ("song" + std::to_string(n) + ".ogg");
    ASSERT_TRUE(tagtest::MakeTone(tone, c.seconds, c.rate, c.channels)) << c.what;
    ASSERT_TRUE(tagtest::Run({"oggenc", "-Q", "-o", file.string(), tone.string()})) << c.what;
    // Probed before any junk is appended, so the expected figure cannot be affected by it.
    const long long probed = ProbedLength(file);
    // Refuses both -1 from a failed probe and a length of 0, which a reader that found nothing
    // might match.
    ASSERT_GT(probed, 0) << c.what;
    // The sample count the tone was made with tells the same.
    EXPECT_EQ(probed, static_cast<long long>(c.seconds * c.rate + 0.5) * 75 / c.rate) << c.what;
    if (c.junkAfter) {
      std::ofstream out(file, std::ios::binary | std::ios::app);
      // The last page no longer ends at the end of the file, so the reader has to search back past
      // these bytes to find it.
      out << std::string(c.junkAfter, 'J');
    }
    MediaFileInfo info;
    // The second case switches tag reading off and still expects the right length, so the length
    // must not depend on that switch.
    ReadWithStream(file, [&](plat::ByteStream* s) { EXPECT_TRUE(ReadOggTags(s, &info, c.readTags, CP_UTF8)); });
    EXPECT_EQ(info.length, probed) << c.what;
    EXPECT_EQ(info.format, "OGG") << c.what;
  }
}

TEST_F(IsolatedTagTest, AnOggCommentPacketOverSeveralPagesIsReadWhole) {
  // Lyrics longer than a page holds (255 segments of 255 bytes) make oggenc spread the comment
  // header over two pages; read straight from the file as one run, the second page's header
  // would land in the middle of the lyrics.
  const std::string lyrics(100000, 'x');
  const fs::path file = env_.root() / "long.ogg";
  ASSERT_TRUE(tagtest::MakeTone(env_.root() / "tone.wav", 1.0));
  ASSERT_TRUE(tagtest::Run({"oggenc", "-Q", "-o", file.string(), "-c", "TITLE=" + kTitle, "-c", "LYRICS=" + lyrics,
                            "-c", "ALBUM=" + kAlbum, (env_.root() / "tone.wav").string()}));
  const std::string bytes = tagtest::FileBytes(file);
  const std::size_t lyricsAt = bytes.find("LYRICS=");
  ASSERT_NE(lyricsAt, std::string::npos);
  // The lyrics are nothing but 'x', so an "OggS" found before their end can only be a page header.
  // If the tool ever wrote them on one page, the test would prove nothing, and this stops it.
  ASSERT_LT(bytes.find("OggS", lyricsAt), lyricsAt + lyrics.size()) << "the tool kept the lyrics on one page";

  MediaFileInfo info;
  ReadWithStream(file, [&](plat::ByteStream* s) { EXPECT_TRUE(ReadOggTags(s, &info, plat::TRUE, CP_UTF8)); });
  EXPECT_EQ(info.title, kTitle);
  EXPECT_EQ(info.lyrics, lyrics);
  // The album follows the lyrics in the packet, so it is read correctly only if the position after
  // the long comment is right too.
  EXPECT_EQ(info.album, kAlbum);
}

}  // namespace
}  // namespace vlmapi
