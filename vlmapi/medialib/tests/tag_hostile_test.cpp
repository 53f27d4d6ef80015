// Damaged and hostile files for the tag readers: files cut at every byte of their metadata,
// lengths and sizes that point past the end, 4 GB and zero sizes, runs of tiny atoms, Ogg pages
// with bad checksums or broken continuations, empty files, a FIFO, and a medium that fails under
// the reader. Every reader must end, keep what it read before the damage, and never take a text
// that the whole file does not hold.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "medialib/flac_tags.h"
#include "medialib/media_file_info.h"
#include "plat/archive/archive_error.h"
#include "plat/bytes.h"
#include "tag_fixtures.h"
#include "vlmapi/text_conversion.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;
using tagtest::Atom;
using tagtest::Be32;
using tagtest::Memory;

using Reader = std::function<void(plat::ByteStream*, MediaFileInfo*, MediaCoverSlot*)>;

// These adapters give four readers with different argument orders one shape for ReadBytes. They
// drop the return values, so tests that check a result call the readers directly. The cover slot
// reaches the FLAC reader alone.
const Reader kReadOgg = [](plat::ByteStream* f, MediaFileInfo* i, MediaCoverSlot*) { ReadOggTags(f, i, plat::TRUE, CP_UTF8); };
const Reader kReadFlac = [](plat::ByteStream* f, MediaFileInfo* i, MediaCoverSlot* c) { ReadFlacTags(f, i, plat::TRUE, CP_UTF8, c, 90); };
const Reader kReadMp4 = [](plat::ByteStream* f, MediaFileInfo* i, MediaCoverSlot*) { ReadM4aTags(f, i, CP_UTF8, plat::TRUE); };
const Reader kReadApe = [](plat::ByteStream* f, MediaFileInfo* i, MediaCoverSlot*) { ReadApeTags(f, i, CP_UTF8); };

// ReadEveryPrefix compares just the members in this list, so a new text member of MediaFileInfo
// stays unchecked in the cut files until it is added here.
std::vector<std::string MediaFileInfo::*> TextFields() {
  return {&MediaFileInfo::title,    &MediaFileInfo::artist,    &MediaFileInfo::artistSort, &MediaFileInfo::album,
          &MediaFileInfo::date,     &MediaFileInfo::comment,   &MediaFileInfo::lyrics,     &MediaFileInfo::composer,
          &MediaFileInfo::conductor, &MediaFileInfo::lyricist, &MediaFileInfo::performer,  &MediaFileInfo::label,
          &MediaFileInfo::genre};
}

// Each call starts from a fresh info, so nothing from an earlier cut can pass for something read
// now. An exception from the reader goes through to the test.
MediaFileInfo ReadBytes(const Reader& read, const std::string& bytes, MediaCoverSlot* cover = nullptr) {
  MediaFileInfo info;
  MediaCoverSlot slot;
  auto file = Memory(bytes);
  read(file.get(), &info, cover ? cover : &slot);
  return info;
}

// Reads every prefix of the file up to `limit` bytes (all of its metadata) and checks that each
// text the reader takes from a cut file is one the whole file holds too (or empty), and that a
// cover is a cut of none but the whole file's.
void ReadEveryPrefix(const Reader& read, const std::string& bytes, std::size_t limit, const char* what) {
  // The whole file is the reference, so a value misread here in the same way as in the cuts would
  // go unnoticed.
  MediaCoverSlot wholeCover;
  const MediaFileInfo whole = ReadBytes(read, bytes, &wholeCover);
  ASSERT_FALSE(whole.title.empty()) << what << ": the whole file has no title";
  int texts = 0;
  for (std::size_t cut = 0; cut <= std::min(limit, bytes.size()); ++cut) {
    MediaCoverSlot cover;
    const MediaFileInfo part = ReadBytes(read, bytes.substr(0, cut), &cover);
    for (auto field : TextFields()) {
      // An empty text is allowed, since the cut may lie before it; a shortened one, such as "Tit"
      // for "Title", is not.
      if ((part.*field).empty()) continue;
      ++texts;
      ASSERT_EQ(part.*field, whole.*field) << what << " cut at " << cut;
    }
    if (cover.kind != kCoverKindNone) {
      ASSERT_EQ(cover.bytes, wholeCover.bytes) << what << " cut at " << cut;
    }
  }
  EXPECT_GT(texts, 0) << what << ": no cut file gave any text, so the cuts checked nothing";
}

class CutToolFiles : public vlmtest::IsolatedTest {
 protected:
  std::string Tone(double seconds = 0.5) {
    const fs::path wav = env_.path("tone.wav");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(tagtest::MakeTone(wav, seconds));
    return wav.string();
  }
  std::vector<std::string> Comments() {
    // The lyrics take 6000 of the 16384 bytes that the Ogg and FLAC tests cut through, so
    // thousands of cuts fall inside one value and would expose a reader that keeps part of it.
    return {"TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "LYRICS=" + std::string(6000, 'l'), "GENRE=Genre"};
  }
};

TEST_F(CutToolFiles, AnOggFileCutAnywhereInItsHeadersKeepsToWholeValues) {
  std::vector<std::string> argv = {"oggenc", "-Q", "-o", env_.path("t.ogg").string()};
  for (const auto& c : Comments()) argv.insert(argv.end(), {"-c", c});
  argv.push_back(Tone());
  ASSERT_TRUE(tagtest::Run(argv));
  const std::string bytes = tagtest::FileBytes(env_.path("t.ogg"));
  ReadEveryPrefix(kReadOgg, bytes, 16384, "ogg");
}

TEST_F(CutToolFiles, AFlacFileCutAnywhereInItsBlocksKeepsToWholeValues) {
  std::vector<std::string> argv = {"flac", "--totally-silent", "-f", "-o", env_.path("t.flac").string()};
  for (const auto& c : Comments()) argv.insert(argv.end(), {"-T", c});
  argv.push_back(Tone());
  ASSERT_TRUE(tagtest::Run(argv));
  ASSERT_TRUE(tagtest::MakePicture(env_.path("c.jpg")));
  // The picture gives ReadEveryPrefix a cover to compare; without it the cover check would have
  // nothing to do in this test.
  ASSERT_TRUE(tagtest::Run({"metaflac", "--import-picture-from=3|image/jpeg|||" + env_.path("c.jpg").string(),
                            env_.path("t.flac").string()}));
  const std::string bytes = tagtest::FileBytes(env_.path("t.flac"));
  ReadEveryPrefix(kReadFlac, bytes, 16384, "flac");
}

TEST_F(CutToolFiles, AnMp4FileCutAnywhereKeepsToWholeValues) {
  const fs::path m4a = env_.path("t.m4a");
  ASSERT_TRUE(tagtest::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", Tone(), "-c:a", "aac", "-b:a", "32k",
                            "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album",
                            "-metadata", "track=3/9", "-metadata", "disc=1/2", m4a.string()}));
  const std::string bytes = tagtest::FileBytes(m4a);
  // The limit is the whole file, because ffmpeg by default writes the moov atom with the tags
  // after the audio data.
  ReadEveryPrefix(kReadMp4, bytes, bytes.size(), "m4a");
}

TEST_F(CutToolFiles, AnApeFileCutAnywhereIsReadWithoutHarm) {
  const fs::path ape = env_.path("t.ape");
  vlmtest::WriteFile(ape, tagtest::ApeStreamHeader(44100, 44100 * 2));
  ASSERT_TRUE(tagtest::RunPython("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\nt['Title'] = 'Title'\n"
                                 "t['Artist'] = 'Artist'\nt['Lyrics'] = 'x' * 3000\nt.save(sys.argv[1])\n",
                                 {ape.string()}));
  const std::string bytes = tagtest::FileBytes(ape);
  // The APEv2 tag is found from its footer at the end: a cut file has no tag, only what the
  // stream header still tells.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const MediaFileInfo part = ReadBytes(kReadApe, bytes.substr(0, cut));
    ASSERT_EQ(part.title, "") << "cut at " << cut;
  }
  // Without this check a reader that finds no tag in any file would pass the loop above.
  EXPECT_EQ(ReadBytes(kReadApe, bytes).title, "Title");
}

TEST_F(CutToolFiles, AWmaFileCutOrDamagedAnywhereInItsHeaderIsReadWithoutHarm) {
  const fs::path wma = env_.path("t.wma");
  ASSERT_TRUE(tagtest::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", Tone(), "-c:a", "wmav2", "-b:a", "32k",
                            "-metadata", "title=Title", "-metadata", "album=Album", wma.string()}));
  const std::string bytes = tagtest::FileBytes(wma);
  // Every byte of the header object, whose size follows its 16-byte identifier.
  ASSERT_GT(bytes.size(), 24u);
  // The size is a little-endian 64-bit number at offset 16, which the check above makes readable.
  // The minimum keeps the loop inside the file even if the size is larger.
  const std::size_t header = std::min<std::size_t>(bytes.size(), plat::LoadLe64(bytes.data() + 16));
  const fs::path path = env_.path("d.wma");
  int read = 0;
  for (std::size_t i = 0; i < header; ++i) {
    // Cut: whatever is read is a value of the whole file.
    vlmtest::WriteFile(path, bytes.substr(0, i));
    MediaFileInfo cut;
    if (ReadWmaTags(path.string().c_str(), &cut, CP_UTF8)) {
      ++read;
      ASSERT_TRUE(cut.title.empty() || cut.title == "Title") << "cut at " << i;
      ASSERT_TRUE(cut.album.empty() || cut.album == "Album") << "cut at " << i;
    }
    // Damaged: a wrong length may change a text (nothing in the format can tell), but the read
    // ends and says what it read.
    vlmtest::WriteFile(path, bytes.substr(0, i) + '\xFF' + bytes.substr(i + 1));
    MediaFileInfo damaged;
    if (ReadWmaTags(path.string().c_str(), &damaged, CP_UTF8)) {
      ++read;
      ASSERT_EQ(damaged.format, "WMA") << "byte " << i;
    }
  }
  // Both halves of the loop accept a refused file, so this count shows that some copies were
  // really read.
  EXPECT_GT(read, 0) << "no cut or damaged copy was readable, so the values checked nothing";
}

// ---- MP4 sizes ----

std::string TitleItem(const std::string& title) { return Atom("\xA9nam", tagtest::DataAtom(1, title)); }

struct Mp4Case {
  const char* what;
  std::string bytes;
  plat::BOOL result;
  std::string title;  // what the reader keeps
};

TEST(HostileMp4, DamagedSizesEndTheWalkAndKeepWhatCameBefore) {
  const std::string good = TitleItem("kept");
  const std::string mvhd = tagtest::MovieHeader(10, 10);
  // An atom size counts its 8 header bytes; 1 means that a 64-bit size follows, so Be32(1) +
  // Be32(16) there is 4294967312, and 0 means up to the end. The results separate damage from
  // absence: a size of 4 gives FALSE, while an item list outside moov gives TRUE and no title.
  // "\xA9" "alb" is split because the hex escape would otherwise take the letter a as another
  // digit.
  const Mp4Case cases[] = {
      {"a data atom claiming 2 GB in a small file",
       tagtest::Mp4File(mvhd, good + Atom("\xA9" "alb", Be32(0x7FFFFFFF) + "data" + Be32(1) + Be32(0) + "x")),
       plat::FALSE, "kept"},
      {"an item list claiming 4 GB",
       tagtest::Mp4File(mvhd, "") + Be32(0xFFFFFFFF) + "ilst" + good, plat::TRUE, ""},
      {"a 64-bit size above 4 GB", Be32(1) + "moov" + Be32(1) + Be32(16) + mvhd, plat::FALSE, ""},
      {"a 64-bit size below its own header", Be32(1) + "moov" + Be32(0) + Be32(8) + mvhd, plat::FALSE, ""},
      {"a size below the header", Be32(4) + "moov" + mvhd, plat::FALSE, ""},
      {"a zero size inside the item list (runs to the end)",
       tagtest::Mp4File(mvhd, good + Be32(0) + "\xA9" "alb" + tagtest::DataAtom(1, "a")), plat::TRUE, "kept"},
      {"a header cut after 5 bytes", tagtest::Mp4File(mvhd, good) + std::string("\0\0\0\x10m", 5), plat::FALSE, "kept"},
      {"an empty meta atom", Atom("moov", Atom("udta", Atom("meta", "") + Atom("meta", Be32(0) + Atom("ilst", good)))),
       plat::TRUE, "kept"},
      {"a movie header shorter than 100 bytes", Atom("moov", Atom("mvhd", std::string(20, '\x7F'))), plat::TRUE, ""},
      {"text data shorter than its type and locale", tagtest::Mp4File(mvhd, Atom("\xA9nam", Atom("data", "12345678"))),
       plat::TRUE, ""},
  };
  for (const Mp4Case& c : cases) {
    plat::BOOL result = plat::FALSE;
    MediaFileInfo info;
    auto file = Memory(c.bytes);
    result = ReadM4aTags(file.get(), &info, CP_UTF8, plat::TRUE);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(info.title, c.title) << c.what;
  }
}

TEST(HostileMp4, AFlatRunOfTinyAtomsEndsAtTheAtomBound) {
  std::string bytes;
  // These atoms have the smallest size that holds their header and put 1200000 bytes ahead of a
  // good movie. FALSE with an empty title shows that the reader gave up before it got there.
  for (int i = 0; i < 150000; ++i) bytes += Be32(8) + "free";
  bytes += tagtest::Mp4File(tagtest::MovieHeader(10, 10), TitleItem("late"));
  MediaFileInfo info;
  auto file = Memory(bytes);
  EXPECT_FALSE(ReadM4aTags(file.get(), &info, CP_UTF8, plat::TRUE));
  EXPECT_EQ(info.title, "");
}

TEST(HostileMp4, NestedMovieAtomsAreNotWalkedAgain) {
  // A moov inside a moov is passed over: the levels decide what is walked, so no nesting of
  // containers makes the walk deeper than the item level.
  std::string nested = tagtest::Mp4File(tagtest::MovieHeader(10, 10), TitleItem("inner"));
  // Each round adds two levels, so the good movie lies under 2000 more moov atoms. The result is
  // still TRUE, as passing over an atom is no damage.
  for (int i = 0; i < 1000; ++i) nested = Atom("moov", Atom("moov", nested));
  MediaFileInfo info;
  auto file = Memory(nested);
  EXPECT_TRUE(ReadM4aTags(file.get(), &info, CP_UTF8, plat::TRUE));
  EXPECT_EQ(info.title, "");
}

// ---- Ogg pages ----

std::string OggWithComments(std::uint32_t serial, const std::vector<std::string>& comments, int maxSegments = 255) {
  // The third packet is filler in the place of the setup header, so the comment packet is not the
  // last one. With 255 values a page, short comments leave all three packets on one page.
  return tagtest::OggPackets(serial, {tagtest::VorbisIdentification(), tagtest::VorbisCommentHeader("v", comments),
                                      std::string(100, '\x01')},
                             maxSegments);
}

TEST(HostileOgg, BadPageChecksumsCostNoTags) {
  // The comment packet has 627 bytes and gives the values 255, 255, 117. With 30 before it and 100
  // after it, two values a page make three pages, and the title runs over the first two.
  std::string bytes = OggWithComments(5, {"TITLE=" + std::string(600, 't')}, 2);
  int pages = 0;
  for (std::size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1), ++pages)
    bytes[at + 22] ^= 0x5A;
  ASSERT_GE(pages, 3);
  EXPECT_EQ(ReadBytes(kReadOgg, bytes).title, std::string(600, 't'));
}

TEST(HostileOgg, BrokenContinuationsAndLengthsGiveNoTags) {
  const std::string longTitle = "TITLE=" + std::string(600, 'x');
  std::string otherSerial = OggWithComments(5, {longTitle}, 2);
  // The second page continues the comment packet; give it another stream's serial number, or
  // take away its continuation flag.
  const std::size_t second = otherSerial.find("OggS", 4);
  // Byte 5 of a page holds its flags, and this check makes sure that the damage hits a page that
  // continues a packet. The serial number starts at byte 14, so the next line turns 5 into 4. The
  // checksums are not renewed; the test above shows that this alone costs no tags.
  ASSERT_EQ(otherSerial[second + 5] & 1, 1);
  otherSerial[second + 14] ^= 1;
  std::string notContinued = OggWithComments(5, {longTitle}, 2);
  notContinued[second + 5] &= ~1;

  // With 0, 1 and 7 the numbers would fit the text, as "TITLE=t" has 7 bytes; each case makes one
  // of them false.
  auto header = [](std::uint32_t vendorLength, std::uint32_t count, std::uint32_t firstLength) {
    return tagtest::OggPackets(3, {tagtest::VorbisIdentification(),
                                   "\x03vorbis" + plat::Le32Bytes(vendorLength) + plat::Le32Bytes(count) +
                                       plat::Le32Bytes(firstLength) + "TITLE=t"});
  };
  // 0x2000000 is 33554432 and 0x1FFFFFF is one less, so the two comment lengths stand on both
  // sides of the limit. In the file cut to 200 bytes the page header takes 32 and the
  // identification 30, which leaves 138 of the comment packet's 627 bytes.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a continuation page of another stream", otherSerial},
      {"a next page that does not continue the packet", notContinued},
      {"a vendor length of 32 MiB", header(0x2000000, 1, 7)},
      {"a comment length of 32 MiB", header(0, 1, 0x2000000)},
      {"a comment length just below the limit in a small file", header(0, 1, 0x1FFFFFF)},
      {"four billion comments", header(0, 0xFFFFFFFF, 7)},
      {"a packet cut by the file end", OggWithComments(5, {longTitle}).substr(0, 200)},
      {"no Ogg page at all, only the marker", std::string("\x03vorbis") + plat::Le32Bytes(0) + plat::Le32Bytes(1)},
  };
  for (const Case& c : cases) {
    MediaFileInfo info;
    auto file = Memory(c.bytes);
    // A comment header counts as a whole or not at all here: "four billion comments" starts with a
    // complete TITLE=t and still must leave the title empty. The FLAC test below expects the
    // opposite for the same damage.
    EXPECT_FALSE(ReadOggTags(file.get(), &info, plat::TRUE, CP_UTF8)) << c.what;
    EXPECT_EQ(info.title, "") << c.what;
  }
}

TEST(HostileOgg, TheMarkerOutsideAnyPageIsReadAsARunOfBytes) {
  // The length 11 is 4 bytes of junk and 7 of marker. With no "OggS" in the file, the marker is
  // all that leads the reader to the comments.
  const std::string bytes = std::string("junk\x03vorbis", 11) + plat::Le32Bytes(0) + plat::Le32Bytes(1) +
                            plat::Le32Bytes(7) + "TITLE=t";
  EXPECT_EQ(ReadBytes(kReadOgg, bytes).title, "t");
}

// ---- FLAC blocks ----

std::string Flac(const std::string& blocks) {
  // The added blocks start at offset 42 (4 marker, 4 block header, 34 stream information). The
  // stream information is not flagged as last, so one of the added blocks has to end the chain.
  return "fLaC" + tagtest::FlacBlockHeader(false, 0, 34) + tagtest::FlacStreamInfo(44100, 44100) + blocks;
}
std::string Comment(const std::string& c) { return plat::Le32Bytes(static_cast<std::uint32_t>(c.size())) + c; }

TEST(HostileFlac, LengthsPastTheirBlockOrTheFileStopTheReading) {
  // Announces two comments but holds one, 22 bytes in all, so the reader goes on to look for a
  // second, which is where the first two cases put their damage.
  const std::string goodComment = plat::Le32Bytes(0) + plat::Le32Bytes(2) + Comment("TITLE=kept");
  auto commentBlock = [](const std::string& content, std::uint32_t declared) {
    return tagtest::FlacBlockHeader(true, kFlacVorbisComment, declared) + content;
  };
  // The vendor string would start at offset 50, and 50 + 0xFFFFFFF0 wraps to 34 in 32 bits, which
  // a plain end check would accept. The zero-length block must stop the walk, so the good comment
  // behind it gives no title.
  struct Case {
    const char* what;
    std::string bytes;
    std::string title;
  } cases[] = {
      {"a comment running past its block", Flac(commentBlock(goodComment + plat::Le32Bytes(500) + "ALBUM=x",
                                                             static_cast<std::uint32_t>(goodComment.size() + 11))),
       "kept"},
      {"a comment of 1 MiB", Flac(commentBlock(goodComment + plat::Le32Bytes(0x100000), static_cast<std::uint32_t>(goodComment.size() + 4))),
       "kept"},
      {"a block running past the file", Flac(commentBlock(goodComment, 0xFFFFFF)), ""},
      {"a vendor string past its block", Flac(commentBlock(plat::Le32Bytes(0xFFFFFFF0) + Comment("TITLE=t"), 15)), ""},
      {"a zero-length block", Flac(tagtest::FlacBlockHeader(false, 1, 0) + commentBlock(goodComment, 
                                   static_cast<std::uint32_t>(goodComment.size()))), ""},
      {"four billion comments", Flac(commentBlock(plat::Le32Bytes(0) + plat::Le32Bytes(0xFFFFFFFF) + Comment("TITLE=kept"), 22)),
       "kept"},
  };
  for (const Case& c : cases) {
    MediaFileInfo info;
    auto file = Memory(c.bytes);
    MediaCoverSlot cover;
    EXPECT_EQ(ReadFlacTags(file.get(), &info, plat::TRUE, CP_UTF8, &cover, 90), kFlacRead) << c.what;
    EXPECT_EQ(info.title, c.title) << c.what;
    // The stream information comes before the damage and must survive it: 44100 samples at 44100
    // Hz are one second, counted as 75 units.
    EXPECT_EQ(info.length, 75) << c.what;
  }
}

TEST(HostileFlac, PictureLengthsPastTheBlockTakeNoCover) {
  const std::string mime = "image/jpeg";
  // The block length of 47 is true; the false number is the picture length inside, which claims
  // 1000 bytes where 5 follow.
  const std::string picture = Be32(3) + Be32(static_cast<std::uint32_t>(mime.size())) + mime + Be32(0) +
                              std::string(16, '\0') + Be32(1000) + "short";
  MediaCoverSlot cover;
  MediaFileInfo info;
  auto file = Memory(Flac(tagtest::FlacBlockHeader(true, kFlacPicture, static_cast<std::uint32_t>(picture.size())) + picture));
  ReadFlacTags(file.get(), &info, plat::TRUE, CP_UTF8, &cover, 90);
  EXPECT_EQ(cover.kind, kCoverKindNone);
  EXPECT_TRUE(cover.bytes.empty());
}

TEST(HostileFlac, AnEndlessChainOfTinyBlocksEndsWithTheFile) {
  std::string blocks;
  // The length is 1 because a zero-length block would stop the reading at once, as the cases above
  // show. No block carries the last flag, so the end of the file has to end the walk.
  for (int i = 0; i < 20000; ++i) blocks += tagtest::FlacBlockHeader(false, 1, 1) + '\0';
  MediaFileInfo info;
  auto file = Memory(Flac(blocks));
  EXPECT_EQ(ReadFlacTags(file.get(), &info, plat::TRUE, CP_UTF8, nullptr, 90), kFlacRead);
}

// ---- Empty files, FIFOs, failing media ----

TEST(HostileFiles, EmptyFilesGiveNothing) {
  MediaFileInfo info;
  // A new stream for each reader, so none starts where another stopped. The temporary lives until
  // the end of the full expression, which keeps get() valid during the call.
  auto empty = [] { return Memory(""); };
  EXPECT_FALSE(ReadOggTags(empty().get(), &info, plat::TRUE, CP_UTF8));
  EXPECT_TRUE(ReadM4aTags(empty().get(), &info, CP_UTF8, plat::TRUE)) << "no atom is no damage";
  EXPECT_EQ(ReadFlacTags(empty().get(), &info, plat::TRUE, CP_UTF8, nullptr, 90), kFlacNotRead);
  EXPECT_EQ(info.format, "");
  EXPECT_EQ(info.length, 0);
  // The APE reader answers as the SDK would: no stream, no tag, its defaults.
  EXPECT_TRUE(ReadApeTags(empty().get(), &info, CP_UTF8));
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.length, 0);
}

TEST_F(CutToolFiles, AnEmptyWmaFileAndAFifoAreNotRead) {
  MediaFileInfo info;
  vlmtest::WriteFile(env_.path("empty.wma"), "");
  EXPECT_FALSE(ReadWmaTags(env_.path("empty.wma").string().c_str(), &info, CP_UTF8));
  // Opening a FIFO for reading waits until a writer comes, so a reader that simply opened the path
  // would hang here.
  ASSERT_EQ(mkfifo(env_.path("pipe.wma").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWmaTags(env_.path("pipe.wma").string().c_str(), &info, CP_UTF8)) << "and it did not block";
  EXPECT_FALSE(ReadWmaTags(env_.path("missing.wma").string().c_str(), &info, CP_UTF8));
  EXPECT_EQ(info.format, "");
}

// A medium that fails after a number of bytes, as a file on a vanishing drive does.
class FailingStream final : public plat::ByteStream {
 public:
  FailingStream(std::string bytes, std::size_t failAfter) : bytes_(std::move(bytes)), failAfter_(failAfter) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // The bytes asked for decide, not those left: with a limit of 50, a read of 20 at position 40
    // throws, delivers nothing and leaves pos_ where it was.
    if (pos_ + count > failAfter_) throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, "medium gone");
    const std::size_t n = pos_ >= bytes_.size() ? 0 : std::min(count, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void Write(const void*, std::size_t) override {}
  // Seeking works beyond the failure point and even past the end, and Length gives the full size,
  // so a reader learns of the failure by reading alone.
  std::uint64_t Seek(std::int64_t offset, plat::SeekOrigin origin) override {
    const std::int64_t base = origin == plat::SeekOrigin::kBegin ? 0
                              : origin == plat::SeekOrigin::kCurrent ? static_cast<std::int64_t>(pos_)
                                                                     : static_cast<std::int64_t>(bytes_.size());
    if (base + offset < 0) throw plat::ArchiveError(plat::ArchiveError::Cause::kBadSeek, "before start");
    return pos_ = static_cast<std::size_t>(base + offset);
  }
  std::uint64_t Length() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t failAfter_;
  std::size_t pos_ = 0;
};

TEST(HostileFiles, AFailingMediumEndsEachReaderAsItsContractSays) {
  const std::string flac = Flac(tagtest::FlacBlockHeader(true, kFlacVorbisComment, 22) + plat::Le32Bytes(0) +
                                plat::Le32Bytes(1) + Comment("TITLE=abcdefghij"));
  MediaFileInfo info;
  // The stream information ends at 42 and the comment block's header at 46, so the medium fails
  // after the vendor length.
  FailingStream flacStream(flac, 50);
  EXPECT_EQ(ReadFlacTags(&flacStream, &info, plat::TRUE, CP_UTF8, nullptr, 90), kFlacNotRead);
  EXPECT_EQ(info.title, "");
  // Behind an ID3v2 tag the stream header was read before the medium failed.
  FailingStream behindId3("ID3\x03" + std::string(6, '\0') + flac, 60);
  EXPECT_EQ(ReadFlacTags(&behindId3, &info, plat::TRUE, CP_UTF8, nullptr, 90), kFlacReadId3);

  // APE: nothing is assigned when the medium failed.
  FailingStream ape(tagtest::ApeStreamHeader(44100, 44100), 30);
  // A new info, because the earlier reads have already used the other one and it could no longer
  // show that the format and the track of -1 were left untouched.
  MediaFileInfo apeInfo;
  EXPECT_FALSE(ReadApeTags(&ape, &apeInfo, CP_UTF8));
  EXPECT_EQ(apeInfo.format, "");
  EXPECT_EQ(apeInfo.track, -1);

  // MP4 and Ogg leave the failure to the scan, which keeps what they filled.
  FailingStream mp4(tagtest::Mp4File(tagtest::MovieHeader(10, 10), TitleItem("t")), 60);
  EXPECT_THROW(ReadM4aTags(&mp4, &info, CP_UTF8, plat::TRUE), plat::ArchiveError);
  // The file is one page of 188 bytes with the comment packet at 60 to 87. The limit of 100 falls
  // into the filler behind it, and the reader must still throw.
  FailingStream ogg(OggWithComments(1, {"TITLE=t"}), 100);
  EXPECT_THROW(ReadOggTags(&ogg, &info, plat::TRUE, CP_UTF8), plat::ArchiveError);
}

}  // namespace
}  // namespace vlmapi
