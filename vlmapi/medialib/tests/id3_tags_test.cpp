// ID3 tags: tags written by python3-mutagen and lame read back field by field; hand-built tags for
// the layouts no tool writes (2.2, unsynchronisation, extended headers, sizes of the wrong kind).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "medialib/id3_tags.h"
#include "medialib/media_file_info.h"
#include "mp3_test_support.h"
#include "plat/archive/memory_file.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace medialibtest;

// JSON string literal of a UTF-8 text.
std::string Json(const std::string& s) {
  // Only quotes and backslashes are escaped. UTF-8 bytes pass through as they are, but a control
  // character such as a newline would make the JSON invalid, so callers must not pass one.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Each test starts from one untagged two-second MP3 and two pictures made by tools, and Tagged()
// gives it tagged copies. The pictures differ in size, 12x8 and 10x6, so a test can tell which one
// it got back.
class MutagenTags : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    const auto wav = env_.path("tone.wav");
    ASSERT_TRUE(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2", "sine", "330"}));
    mp3_ = env_.path("plain.mp3");
    // The -t option leaves out the info frame that lame puts in front by default, so the file is
    // nothing but audio frames. Its size is therefore the exact audio size that the tests expect
    // after a tag is taken off.
    ASSERT_TRUE(RunTool({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), mp3_.string()}));
    jpeg_ = env_.path("cover.jpg");
    png_ = env_.path("cover.png");
    ASSERT_TRUE(RunTool({"convert", "-size", "12x8", "xc:#3366cc", jpeg_.string()}));
    ASSERT_TRUE(RunTool({"convert", "-size", "10x6", "xc:#cc3300", png_.string()}));
  }
  // A copy of the plain MP3 with the tags of `frames` (JSON list) written by mutagen.
  std::filesystem::path Tagged(const std::string& name, int v2, int v1, const std::string& frames) {
    const auto path = env_.path(name);
    // The tags go on a copy because mp3_ has to stay untagged: its size is the baseline of the
    // size checks.
    std::filesystem::copy_file(mp3_, path, std::filesystem::copy_options::overwrite_existing);
    std::ostringstream json;
    // `v2` picks the ID3v2 version, 3 or 4, and 0 leaves that tag out. `v1` is 2 where an ID3v1
    // tag is wanted and 0 where not. `frames` goes in unquoted, so it must already be valid JSON,
    // with any free text or path passed through Json() first.
    json << "{\"path\": " << Json(path.string()) << ", \"v2\": " << v2 << ", \"v1\": " << v1
         << ", \"frames\": " << frames << "}";
    // An ASSERT would not compile in a function that returns a value. A failed write is only
    // recorded here, and the path of the still untagged copy is returned.
    EXPECT_TRUE(WriteId3(json.str())) << name;
    return path;
  }
  std::filesystem::path mp3_, jpeg_, png_;
};

// Every frame of the mapping, in every encoding each version can hold: what mutagen wrote is what
// the reader gives.
TEST_F(MutagenTags, EveryMappedFrameReadsBackAsWritten) {
  // Version 2.3 defines only the encodings 0 and 1. UTF-16BE and UTF-8, 2 and 3, came with 2.4 and
  // are tested only there.
  struct Case {
    const char* what;
    int version, encoding;
  } cases[] = {
      {"2.3 Latin-1", 3, 0}, {"2.3 UTF-16 with BOM", 3, 1}, {"2.4 Latin-1", 4, 0},
      {"2.4 UTF-16 with BOM", 4, 1}, {"2.4 UTF-16BE without BOM", 4, 2}, {"2.4 UTF-8", 4, 3},
  };
  const std::string title = "Ünder the Sky";  // in Latin-1 too
  // Cyrillic, CJK and a character outside the basic plane (a surrogate pair in UTF-16).
  const std::string wide = "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5";
  for (const Case& c : cases) {
    const bool latin1 = c.encoding == 0;
    // Latin-1 has no Cyrillic or CJK characters, so that encoding gets a name it can hold.
    const std::string artist = latin1 ? "Bjørn & Friends" : wide;
    std::ostringstream frames;
    const int e = c.encoding;
    // Some values test more than copying: "3/12" and "2/3" must lose their totals, and "(17)Rock"
    // names the same genre twice, so it must not fill the second genre. The two COMM frames differ
    // in their description, which lets both exist in one tag.
    frames << "[[\"TIT2\"," << e << "," << Json(title) << "],[\"TPE1\"," << e << "," << Json(artist) << "],"
           << "[\"TALB\"," << e << ",\"Album Name\"],[\"TDRC\"," << e << ",\"1999\"],"
           << "[\"TCOM\"," << e << ",\"The Composer\"],[\"TPE3\"," << e << ",\"The Conductor\"],"
           << "[\"TEXT\"," << e << ",\"The Lyricist\"],[\"TPUB\"," << e << ",\"The Label\"],"
           << "[\"TRCK\"," << e << ",\"3/12\"],[\"TPOS\"," << e << ",\"2/3\"],[\"TCON\"," << e << ",\"(17)Rock\"],"
           << "[\"COMM\"," << e << ",\"\",\"A comment\"],[\"COMM\"," << e << ",\"Notes\",\"Second\"],"
           << "[\"USLT\"," << e << ",\"\",\"la la la\"],"
           << "[\"APIC\"," << e << ",\"image/jpeg\",3,\"front\"," << Json(jpeg_.string()) << "]]";
    const auto path = Tagged("tagged.mp3", c.version, 0, frames.str());
    const ReadOutcome r = ReadMpegFile(path);
    const vlmapi::MediaFileInfo& i = r.info;
    EXPECT_EQ(i.title, title) << c.what;
    EXPECT_EQ(i.artist, artist) << c.what;
    EXPECT_EQ(i.album, "Album Name") << c.what;
    EXPECT_EQ(i.date, "1999") << c.what << ": 2.3 keeps the year frame, 2.4 the recording time";
    EXPECT_EQ(i.composer, "The Composer") << c.what;
    EXPECT_EQ(i.conductor, "The Conductor") << c.what;
    EXPECT_EQ(i.lyricist, "The Lyricist") << c.what;
    EXPECT_EQ(i.label, "The Label") << c.what;
    EXPECT_EQ(i.track, 3) << c.what;
    EXPECT_EQ(i.disc, 2) << c.what;
    EXPECT_EQ(i.genre, "Rock") << c.what;
    EXPECT_EQ(i.genre2, "") << c.what;
    // Comments are joined with a blank line between them. One without a description stands bare,
    // and one with a description gets it as a heading line ending in a colon.
    EXPECT_EQ(i.comment, "A comment\r\n\r\nNotes:\r\nSecond") << c.what;
    EXPECT_EQ(i.lyrics, "la la la") << c.what;
    EXPECT_EQ(i.tagKind, vlmapi::kTagKindId3v2) << c.what;
    // A JPEG cover must come back byte for byte, so it may not be encoded again on the way.
    EXPECT_EQ(r.cover.bytes, ReadBytes(jpeg_)) << c.what;
    EXPECT_EQ(r.cover.kind, vlmapi::kCoverKindJpeg) << c.what;
    EXPECT_EQ(r.cover.pictureType, 3) << c.what;
    // Whatever mutagen added to the file belongs to the tag, so the reader must take off exactly
    // this growth. The number itself serves only the failure message.
    const auto tagLength = std::filesystem::file_size(path) - std::filesystem::file_size(mp3_);
    EXPECT_EQ(r.audioSize, std::filesystem::file_size(mp3_)) << c.what << ": less the tag of " << tagLength;
    // Lengths are in 75ths of a second. The encoder pads the tone to slightly more than two
    // seconds, but only whole seconds count, which gives exactly 150.
    EXPECT_EQ(i.length, 2 * 75) << c.what;
  }
}

TEST_F(MutagenTags, RecordingDatesOfVersionTwoThreeAreRead) {
  // TRDA is free text and has a field of its own. It must not displace the year from TYER,
  // although it comes first in the list.
  const auto path = Tagged("dates.mp3", 3, 0, "[[\"TRDA\",0,\"4th-7th June\"],[\"TYER\",0,\"2004\"]]");
  const ReadOutcome r = ReadMpegFile(path);
  EXPECT_EQ(r.info.recordingDates, "4th-7th June");
  EXPECT_EQ(r.info.date, "2004");
}

TEST_F(MutagenTags, APngCoverIsStoredAsJpegAndOtherPicturesAreSkipped) {
  // Picture type 0, "other", is accepted as a cover just like type 3, and the type is kept when
  // the picture is converted.
  const auto png = Tagged("png.mp3", 4, 0, "[[\"APIC\",3,\"image/png\",0,\"\"," + Json(png_.string()) + "]]");
  const ReadOutcome r = ReadMpegFile(png);
  ASSERT_FALSE(r.cover.bytes.empty());
  EXPECT_EQ(r.cover.kind, vlmapi::kCoverKindJpeg);
  EXPECT_EQ(r.cover.pictureType, 0);
  int w = 0, h = 0;
  // Parsing the size shows that the bytes really are a JPEG and not a PNG with a new label. 10x6
  // is the size of the PNG source.
  EXPECT_TRUE(vlmimg::GetJpegSize(r.cover.bytes.data(), r.cover.bytes.size(), &w, &h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 6);

  const auto back = Tagged("back.mp3", 3, 0, "[[\"APIC\",0,\"image/jpeg\",4,\"back\"," + Json(jpeg_.string()) + "]]");
  EXPECT_TRUE(ReadMpegFile(back).cover.bytes.empty()) << "a back cover is no cover";
  // The bytes are a valid JPEG under a GIF type, so it is the declared type that decides, not the
  // content.
  const auto gif = Tagged("gif.mp3", 3, 0, "[[\"APIC\",0,\"image/gif\",3,\"\"," + Json(jpeg_.string()) + "]]");
  EXPECT_TRUE(ReadMpegFile(gif).cover.bytes.empty()) << "a type the scan cannot store";

  // The slot holds the first picture of a scan; later ones are passed over.
  vlmapi::MediaCoverSlot slot;
  // These three bytes are no picture. They only make the slot occupied, and they are easy to
  // recognise if the reader should touch them.
  slot.bytes = {1, 2, 3};
  slot.kind = vlmapi::kCoverKindPng;
  const std::vector<std::uint8_t> bytes = ReadBytes(png);
  plat::MemoryFile file{std::span<const std::uint8_t>(bytes)};
  vlmapi::MediaFileInfo info;
  // The audio size goes in as the size of the whole file, and the reader takes the tags off it.
  plat::DWORD audio = static_cast<plat::DWORD>(bytes.size());
  vlmapi::MpegReadOptions options;
  options.scanFlags = kTagFlags;
  vlmapi::ReadMpegOrWaveFile(&file, &info, options, &audio, &slot);
  EXPECT_EQ(slot.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(slot.kind, vlmapi::kCoverKindPng);
}

TEST_F(MutagenTags, IdThreeVersionOneFillsOnlyWhatIsStillEmpty) {
  const auto path = Tagged("v1.mp3", 0, 2,
                           "[[\"TIT2\",0,\"One Title\"],[\"TPE1\",0,\"One Artist\"],[\"TALB\",0,\"One Album\"],"
                           "[\"TDRC\",0,\"1987\"],[\"TRCK\",0,\"200\"],"
                           "[\"TCON\",0,\"Jazz\"]]");
  // An ID3v1 tag is a fixed block of 128 bytes at the end of the file. Growth by exactly that much
  // proves that no ID3v2 tag was written, so the values below can come only from version 1.
  EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(mp3_) + 128) << "ID3v1 only";
  const ReadOutcome r = ReadMpegFile(path);
  EXPECT_EQ(r.info.title, "One Title");
  EXPECT_EQ(r.info.artist, "One Artist");
  EXPECT_EQ(r.info.album, "One Album");
  EXPECT_EQ(r.info.date, "1987");
  // 200 is 0xC8, which would come out as -56 through a signed char.
  EXPECT_EQ(r.info.track, 200) << "the track byte is unsigned";
  EXPECT_EQ(r.info.genre, "Jazz");
  EXPECT_EQ(r.info.tagKind, vlmapi::kTagKindId3v11);
  EXPECT_EQ(r.audioSize, std::filesystem::file_size(mp3_));

  const ReadOutcome off = ReadMpegFile(path, vlmapi::SCAN_ID3V2);
  EXPECT_EQ(off.info.title, "") << "without SCAN_ID3V1 the tag is not read";
  EXPECT_EQ(off.audioSize, std::filesystem::file_size(mp3_)) << "but its bytes are still no audio";

  // Both tags: the ID3v2 values stay, ID3v1 adds only the second genre.
  const auto both = Tagged("both.mp3", 3, 2, "[[\"TIT2\",0,\"Long Title From Version Two\"],[\"TCON\",0,\"Jazz\"]]");
  const auto bothBytes = ReadBytes(both);
  // mutagen wrote Jazz into both tags, which would hide the tag a genre came from. The genre is
  // the last byte of the ID3v1 block and so of the file, and changing it makes the two tags
  // disagree.
  std::vector<std::uint8_t> changed = bothBytes;
  changed.back() = 17;  // ID3v1 genre Rock
  const ReadOutcome b = ReadMpeg(changed);
  EXPECT_EQ(b.info.title, "Long Title From Version Two");
  EXPECT_EQ(b.info.genre, "Jazz");
  EXPECT_EQ(b.info.genre2, "Rock");
  EXPECT_EQ(b.info.tagKind, vlmapi::kTagKindId3v2);
}

TEST_F(MutagenTags, LameWritesIdThreeVersionOneThatReadsBack) {
  const auto wav = env_.path("tone.wav");
  const auto path = env_.path("lame_v1.mp3");
  // lame lays out the tag itself, so this checks the reader against a second writer. With
  // --id3v1-only there is no version 2 tag whose values would take precedence.
  ASSERT_TRUE(RunTool({"lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Lame Title", "--ta", "Lame Artist",
                       "--tl", "Lame Album", "--ty", "2001", "--tc", "note", "--tn", "7", "--tg", "Blues",
                       wav.string(), path.string()}));
  const ReadOutcome r = ReadMpegFile(path);
  EXPECT_EQ(r.info.title, "Lame Title");
  EXPECT_EQ(r.info.artist, "Lame Artist");
  EXPECT_EQ(r.info.album, "Lame Album");
  EXPECT_EQ(r.info.date, "2001");
  EXPECT_EQ(r.info.comment, "note");
  EXPECT_EQ(r.info.track, 7);
  EXPECT_EQ(r.info.genre, "Blues");
  EXPECT_EQ(r.info.tagKind, vlmapi::kTagKindId3v11);
}

TEST(Id3Genres, NamesMatchTheListMutagenUses) {
  std::string out;
  // The slice takes the indexes 0 to 147, which is where the list behind GetGenreName ends.
  ASSERT_TRUE(RunTool({"/usr/bin/python3", "-c",
                       "from mutagen._constants import GENRES\nfor g in GENRES[:148]: print(g)"},
                      &out));
  std::istringstream lines(out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // This has to be fatal: comparing a std::string with a null pointer on the next line is
    // undefined behaviour.
    ASSERT_NE(vlmapi::GetGenreName(n), nullptr) << n;
    EXPECT_EQ(line, vlmapi::GetGenreName(n)) << n;
    ++n;
  }
  // The count also catches empty or short output, with which the loop would pass after comparing
  // little or nothing.
  EXPECT_EQ(n, 148);
  EXPECT_EQ(vlmapi::GetGenreName(148), nullptr);
  EXPECT_EQ(vlmapi::GetGenreName(-1), nullptr);
}

TEST(Id3Genres, TextsSplitIntoGenreAndSecondGenre) {
  // Semicolons, commas and closing parentheses separate entries. Only two are kept, so
  // "Jazz,Blues,Funk" loses Funk. A number in parentheses becomes its name, as in "(8)(0)" for
  // Jazz and Blues, and stays as text when the list has no such entry.
  struct Case {
    const char* what;
    const char* text;
    const char* genre;
    const char* genre2;
  } cases[] = {
      {"a number in parentheses and its name", "(17)Rock", "Rock", ""},
      {"two names", "Rock; Pop", "Rock", "Pop"},
      {"two names and a comma", "Jazz,Blues,Funk", "Jazz", "Blues"},
      {"two numbers", "(8)(0)", "Jazz", "Blues"},
      {"a bare number", "17", "", ""},
      {"an unknown number stays a number", "(200)", "200", ""},
      {"a refinement in parentheses", "(RX)", "RX", ""},
      {"blanks around", "  Ambient  ", "Ambient", ""},
      {"an unclosed parenthesis", "(Indie", "Indie", ""},
      {"nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start with a leftover value, so an expected empty string shows that
    // ParseId3Genres clears them even when the text is empty.
    std::string genre = "old", genre2 = "old";
    vlmapi::ParseId3Genres(c.text, &genre, &genre2);
    EXPECT_EQ(genre, c.genre) << c.what;
    EXPECT_EQ(genre2, c.genre2) << c.what;
  }
}

TEST(Id3Numbers, TakeTheLeadingNumberAndRefuseZeroOrLess) {
  // Parsing skips leading blanks and stops at the first character that is no digit, so "3/12"
  // gives 3. Zero, negative numbers and texts without a number give -1, which stands for no
  // number. A value too large for an int is held at its maximum instead of wrapping around.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"3/12", 3}, {"07", 7}, {"", -1}, {"0", -1}, {"-4", -1}, {"x", -1}, {" 12", 12}, {"99999999999", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(vlmapi::ParseId3Number(c.text), c.value) << c.text;
}

// ---- Hand-built tags ----

Bytes TextFrameData(std::uint8_t encoding, const Bytes& text) { return Concat({Bytes{encoding}, text}); }
// No terminator follows the text, so the reader has to end it where the frame ends.
Bytes Latin1(const std::string& s) { return TextFrameData(0, Text(s)); }

// A tag with its body, then `frames` frames of audio.
Bytes TaggedFile(int version, std::uint8_t flags, const Bytes& body, int frames = 20) {
  // The header's size counts the body without the ten header bytes, and it counts the body as
  // stored. An unsynchronised body must therefore be passed in already changed.
  return Concat({Id3Header(version, flags, static_cast<std::uint32_t>(body.size())), body, MpegFrames(frames)});
}

TEST(HandBuiltTags, VersionTwoTwoFramesAreRead) {
  // Only the markers at both ends look like a JPEG; nothing could decode this. It comes back
  // unchanged because JPEG covers are copied and not decoded.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9};
  // Version 2.2 has three-letter frame names and three-byte sizes, without frame flags. COM holds
  // encoding, language, a description ended by a zero and then the text. PIC names its format with
  // three letters where APIC has a MIME type. The zeros at the end are padding.
  const Bytes body = Concat({Frame22("TT2", Latin1("Old Title")), Frame22("TP1", Latin1("Old Artist")),
                             Frame22("TAL", Latin1("Old Album")), Frame22("TYE", Latin1("1995")),
                             Frame22("TRK", Latin1("4/9")), Frame22("TCO", Latin1("(13)")),
                             Frame22("COM", Concat({Bytes{0}, Text("eng"), Bytes{0}, Text("Hi")})),
                             Frame22("PIC", Concat({Bytes{0}, Text("JPG"), Bytes{3}, Text("d"), Bytes{0}, jpeg})),
                             Bytes(10, 0)});
  const Bytes file = TaggedFile(2, 0, body);
  const ReadOutcome r = ReadMpeg(file);
  EXPECT_EQ(r.info.title, "Old Title");
  EXPECT_EQ(r.info.artist, "Old Artist");
  EXPECT_EQ(r.info.album, "Old Album");
  EXPECT_EQ(r.info.date, "1995");
  EXPECT_EQ(r.info.track, 4);
  EXPECT_EQ(r.info.genre, "Pop");
  EXPECT_EQ(r.info.comment, "Hi");
  EXPECT_EQ(r.cover.bytes, jpeg);
  EXPECT_EQ(r.info.tagKind, vlmapi::kTagKindId3v2);
  // A frame of 128 kbit/s at 44100 Hz takes 144 * 128000 / 44100 bytes, which is 417 rounded down.
  EXPECT_EQ(r.audioSize, 20u * 417);
}

// Unsynchronisation puts a 0x00 after 0xFF bytes; the text and the picture must come back without it.
TEST(HandBuiltTags, UnsynchronisedVersionTwoThreeTagsAreRestored) {
  // 0xFF 0xE0 looks like a frame sync and has to be broken up. 0xFF 0x00 needs an extra zero as
  // well, because the reader would otherwise remove the zero that belongs to the picture.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0x00, 0xFF, 0xD9};
  const Bytes frames = Concat({Frame34("TIT2", Concat({Bytes{0}, Text("y"), Bytes{0xFF}, Text("s")}), false),
                               Frame34("APIC", Concat({Bytes{0}, Text("image/jpeg"), Bytes{0, 3, 0}, jpeg}), false),
                               Frame34("TRCK", Latin1("5"), false), Bytes(8, 0)});
  // The frame sizes were set from the plain bytes, while the tag is stored with the extra zeros.
  // The reader must restore the whole body before it walks the frames, or each inserted zero would
  // shift the frames behind it.
  const Bytes body = Unsynchronised(frames);
  ASSERT_NE(body.size(), frames.size()) << "the fixture must contain bytes that unsynchronisation changes";
  // The last argument asks for texts in code page 1252. Tests that leave it out get UTF-8.
  const ReadOutcome r = ReadMpeg(TaggedFile(3, 0x80, body), kTagFlags, false, 1252);
  EXPECT_EQ(r.info.title, "y\xFFs") << "in code page 1252 the byte stays 0xFF";
  EXPECT_EQ(r.cover.bytes, jpeg);
  EXPECT_EQ(r.info.track, 5);
  EXPECT_EQ(r.audioSize, 20u * 417);
}

TEST(HandBuiltTags, VersionTwoFourUnsynchronisesFrameByFrame) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0x00, 0xFF, 0xD9};
  const Bytes data = Concat({Bytes{0}, Text("image/jpeg"), Bytes{0, 0, 0}, jpeg});
  // Here only the picture frame is changed. Its own flag 0x02 says so while the tag header's flags
  // stay 0, and its size counts the stored bytes with the extra zeros. TIT2 behind it shows that
  // the walk lands on the next frame.
  const Bytes body = Concat({Frame34("APIC", Unsynchronised(data), true, 0x02), Frame34("TIT2", Latin1("T"), true)});
  const ReadOutcome r = ReadMpeg(TaggedFile(4, 0, body));
  EXPECT_EQ(r.cover.bytes, jpeg);
  EXPECT_EQ(r.info.title, "T");
}

TEST(HandBuiltTags, FrameSizesOfTheWrongKindAreWalkedByWhatFollows) {
  // 200 bytes of text: a syncsafe size (0x00000148) and a plain one (0x000000C8) differ.
  const std::string longText(199, 'a');
  struct Case {
    const char* what;
    int version;
    bool syncsafe;
  } cases[] = {
      {"2.3 with syncsafe sizes", 3, true},
      {"2.3 with plain sizes", 3, false},
      {"2.4 with plain sizes", 4, false},
      {"2.4 with syncsafe sizes", 4, true},
  };
  for (const Case& c : cases) {
    // TPE1 holds five bytes, a size that is written the same in both forms and gives no hint. The
    // zeros after TALB are needed too, since the last frame can be judged only by the padding that
    // follows it.
    const Bytes body = Concat({Frame34("TIT2", Latin1(longText), c.syncsafe), Frame34("TPE1", Latin1("Next"), c.syncsafe),
                               Frame34("TALB", Latin1(longText), c.syncsafe), Bytes(30, 0)});
    const ReadOutcome r = ReadMpeg(TaggedFile(c.version, 0, body));
    EXPECT_EQ(r.info.title, longText) << c.what;
    EXPECT_EQ(r.info.artist, "Next") << c.what;
    EXPECT_EQ(r.info.album, longText) << c.what;
    EXPECT_EQ(r.info.tagKind, vlmapi::kTagKindId3v2) << c.what;
  }
}

TEST(HandBuiltTags, ExtendedHeadersArePassedOver) {
  const Bytes frames = Concat({Frame34("TIT2", Latin1("Extended"), false), Bytes(10, 0)});
  // In 2.3 the extended header's size leaves out its own four bytes: 6 covers two flag bytes and
  // the four-byte padding size, ten bytes in all.
  const Bytes v23 = Concat({Be32(6), Bytes{0, 0}, Be32(0), frames});
  const ReadOutcome a = ReadMpeg(TaggedFile(3, 0x40, v23));
  EXPECT_EQ(a.info.title, "Extended");
  EXPECT_EQ(a.audioSize, 20u * 417);
  EXPECT_EQ(a.info.bitRate, 128);
  const Bytes frames4 = Concat({Frame34("TIT2", Latin1("Extended"), true), Bytes(10, 0)});
  // In 2.4 the size is syncsafe and includes its own four bytes: 6 covers them, the count of flag
  // bytes and one flag byte. Treated like 2.3, the skip would go four bytes too far and miss the
  // name TIT2.
  const Bytes v24 = Concat({Syncsafe(6), Bytes{1, 0}, frames4});
  const ReadOutcome b = ReadMpeg(TaggedFile(4, 0x40, v24));
  EXPECT_EQ(b.info.title, "Extended");
  EXPECT_EQ(b.audioSize, 20u * 417);
}

TEST(HandBuiltTags, ATagTooBigToReadIsStillSkippedToTheAudio) {
  // 3 MiB is more than the reader takes into memory for a tag. The small TIT2 behind the picture
  // is lost as well, because the tag is skipped as a whole.
  const Bytes big = Concat({Frame34("APIC", Bytes(3 << 20, 0x41), true), Frame34("TIT2", Latin1("Big"), true)});
  const ReadOutcome r = ReadMpeg(TaggedFile(4, 0, big, 100));
  EXPECT_EQ(r.info.title, "") << "the frames are not read";
  EXPECT_EQ(r.audioSize, 100u * 417);
  EXPECT_EQ(r.info.bitRate, 128);
  // 100 frames are 115200 samples or 2.6 seconds, and the integer division keeps 2, so the length
  // is 150. The usual 20 frames would last less than a second and give 0.
  EXPECT_EQ(r.info.length, (100 * 1152 / 44100) * 75);
}

TEST(HandBuiltTags, WrongEncodingsGiveEmptyTextsAndKeepTheRest) {
  // A text is kept as far as it can be read: half a UTF-16 unit at the end is dropped, and a lone
  // surrogate becomes U+FFFD with the Z after it intact. A byte order mark overrules the byte
  // order that the encoding names.
  struct Case {
    const char* what;
    Bytes frame;
    const char* title;
  } cases[] = {
      {"encoding 7", TextFrameData(7, Text("x")), ""},
      {"only the encoding byte", Bytes{1}, ""},
      {"odd UTF-16 bytes", TextFrameData(1, Bytes{0xFF, 0xFE, 'A', 0, 'B'}), "A"},
      {"UTF-16 without terminator", TextFrameData(1, Bytes{0xFF, 0xFE, 'O', 0, 'K', 0}), "OK"},
      {"a lone surrogate", TextFrameData(1, Bytes{0xFF, 0xFE, 0x00, 0xD8, 'Z', 0}), "\xEF\xBF\xBDZ"},
      {"UTF-16BE with a mark that says little-endian", TextFrameData(2, Bytes{0xFF, 0xFE, 'L', 0}), "L"},
      {"invalid UTF-8 read through the legacy code page", TextFrameData(3, Bytes{'c', 0xE9}), "c\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // The good frame comes second, so it is reached only if the bad text before it does not end
    // the walk.
    const Bytes body = Concat({Frame34("TIT2", c.frame, true), Frame34("TPE1", Latin1("Kept"), true), Bytes(10, 0)});
    const ReadOutcome r = ReadMpeg(TaggedFile(4, 0, body));
    EXPECT_EQ(r.info.title, c.title) << c.what;
    EXPECT_EQ(r.info.artist, "Kept") << c.what;
  }
}

TEST(HandBuiltTags, ADamagedFrameKeepsEarlierFramesAndTheTagBytes) {
  Bytes body = Concat({Frame34("TIT2", Latin1("First"), false), Frame34("TPE1", Latin1("Lost"), false), Bytes(10, 0)});
  // TIT2 takes 10 header bytes and 6 of data, so TPE1 starts at 16 and its size at 20. The last
  // size byte, at 23, goes from 5 to 127, while only 15 bytes are left after that frame's header.
  body[10 + 6 + 4 + 3] = 0x7F;  // TPE1's size now points past the body
  const Bytes file = TaggedFile(3, 0, body);
  const ReadOutcome r = ReadMpeg(file);
  EXPECT_EQ(r.info.title, "First");
  EXPECT_EQ(r.info.artist, "");
  EXPECT_EQ(r.info.tagKind, vlmapi::kTagKindNone) << "a damaged tag is not counted";
  EXPECT_EQ(r.audioSize, file.size()) << "its bytes stay in the audio size";
  EXPECT_EQ(r.info.bitRate, 128) << "the frame after the tag is still found";
}

TEST(HandBuiltTags, AFlacFileWithATagInFrontGetsTheTagWithoutTheMpegStep) {
  const Bytes body = Concat({Frame34("TIT2", Latin1("Flac Title"), true), Bytes(10, 0)});
  // Real MPEG frames follow the fLaC marker on purpose: if the search ran, it would find them and
  // report a bit rate.
  Bytes file = Concat({Id3Header(4, 0, static_cast<std::uint32_t>(body.size())), body, Text("fLaC"), MpegFrames(3)});
  const ReadOutcome r = ReadMpeg(file, kTagFlags, true);
  EXPECT_EQ(r.info.title, "Flac Title");
  EXPECT_EQ(r.info.bitRate, 0) << "no frame is looked for";
  EXPECT_EQ(r.info.length, 0);
  // Only the tag comes off, its 10 header bytes and the body. The fLaC marker and what follows
  // still count as audio.
  EXPECT_EQ(r.audioSize, file.size() - 10 - body.size());
}

}  // namespace
