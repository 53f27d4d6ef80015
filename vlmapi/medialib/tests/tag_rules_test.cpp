// The rules of each tag format on small hand-made files: the Vorbis comment mapping, where an
// Ogg comment header may start, MP4 atom orders and sizes, FLAC files behind ID3v2 tags and
// their pictures, and the APE defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "medialib/flac_tags.h"
#include "medialib/media_file_info.h"
#include "plat/bytes.h"
#include "tag_fixtures.h"
#include "vlmapi/text_conversion.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

using tagtest::Atom;
using tagtest::Be32;
using tagtest::DataAtom;
using tagtest::Memory;

// ---- Vorbis comments ----

struct CommentCase {
  // A case applies its comments in order to one fresh MediaFileInfo and then checks a single
  // field, either a text or a number.
  const char* what;
  std::vector<std::string> comments;
  // A pointer to member lets one loop check whichever field the row names.
  std::string MediaFileInfo::*field;  // checked text field (null: the number below)
  std::string text;
  // Looked at only when `field` is null, so a row must set exactly one of the two pointers.
  int MediaFileInfo::*number;
  int value;
};

// Rows that expect "" or a track of -1 show that the field kept its default. The track rows mark
// both ends of the accepted range: 0 and 1024 are refused and 1023 is taken. The artist and sort
// name rows differ on purpose: a repeated artist is appended, while a repeated sort name empties
// the field.
const CommentCase kCommentCases[] = {
    {"a second artist is joined after a comma", {"ARTIST=A", "artist=B"}, &MediaFileInfo::artist, "A, B", nullptr, 0},
    {"a second artist sort name clears the field", {"ARTISTSORT=A", "ARTISTSORT=B"}, &MediaFileInfo::artistSort, "", nullptr, 0},
    {"the first of description and comment wins", {"COMMENT=first", "DESCRIPTION=second"}, &MediaFileInfo::comment, "first", nullptr, 0},
    {"names are compared without regard to case", {"tItLe=x"}, &MediaFileInfo::title, "x", nullptr, 0},
    {"values are trimmed", {"ALBUM=  spaced \t"}, &MediaFileInfo::album, "spaced", nullptr, 0},
    {"an empty value is ignored", {"TITLE=kept", "TITLE=   "}, &MediaFileInfo::title, "kept", nullptr, 0},
    {"a later value replaces an earlier one", {"GENRE=Pop", "GENRE=Rock"}, &MediaFileInfo::genre, "Rock", nullptr, 0},
    {"a comment without a name is ignored", {"=value"}, &MediaFileInfo::title, "", nullptr, 0},
    {"a comment without an equals sign is ignored", {"TITLE"}, &MediaFileInfo::title, "", nullptr, 0},
    {"the value keeps equals signs after the first", {"TITLE=a=b"}, &MediaFileInfo::title, "a=b", nullptr, 0},
    {"a track number is the leading number", {"TRACKNUMBER=3/12"}, nullptr, "", &MediaFileInfo::track, 3},
    {"a track number of 0 is none", {"TRACKNUMBER=0"}, nullptr, "", &MediaFileInfo::track, -1},
    {"a track number of 1024 is none", {"TRACKNUMBER=1024"}, nullptr, "", &MediaFileInfo::track, -1},
    {"a track number of 1023 counts", {"TRACKNUMBER=1023"}, nullptr, "", &MediaFileInfo::track, 1023},
    {"a negative BPM is 0", {"BPM=-5"}, nullptr, "", &MediaFileInfo::bpm, 0},
    {"a BPM is the leading number", {"BPM=128.5"}, nullptr, "", &MediaFileInfo::bpm, 128},
    {"unknown names change nothing", {"ENCODER=x", "REPLAYGAIN_TRACK_GAIN=1"}, &MediaFileInfo::title, "", nullptr, 0},
};

TEST(VorbisComments, EachNameFillsItsFieldByItsRule) {
  for (const CommentCase& c : kCommentCases) {
    MediaFileInfo info;
    // The order matters: the rules about first, later and repeated values depend on what earlier
    // comments left in `info`.
    for (const std::string& comment : c.comments) ApplyVorbisComment(comment.c_str(), &info, CP_UTF8);
    if (c.field)
      EXPECT_EQ(info.*c.field, c.text) << c.what;
    else
      EXPECT_EQ(info.*c.number, c.value) << c.what;
  }
}

TEST(VorbisComments, TextIsConvertedIntoTheScansCodePage) {
  MediaFileInfo info;
  // The comment is UTF-8 whatever the target: the two bytes C3 BC are one letter, which code page
  // 1252 holds as the single byte FC.
  ApplyVorbisComment("TITLE=f\xC3\xBCr", &info, 1252);
  EXPECT_EQ(info.title, "f\xFCr");
}

// ---- Ogg ----

std::string OggFile(const std::string& commentHeader, int maxSegments = 255) {
  // Three packets, as at the start of a Vorbis stream, the last one being filler. A page carries
  // at most maxSegments lacing values of up to 255 bytes each, so a small value forces the comment
  // packet over many pages.
  return tagtest::OggPackets(0x1234, {tagtest::VorbisIdentification(), commentHeader, std::string(300, '\x05')},
                             maxSegments);
}

MediaFileInfo ReadOgg(const std::string& bytes, plat::BOOL* result = nullptr) {
  // Returned as the reader left it even when reading fails, so that tests can check what a failed
  // read did or did not fill in.
  MediaFileInfo info;
  auto file = Memory(bytes);
  const plat::BOOL r = ReadOggTags(file.get(), &info, plat::TRUE, CP_UTF8);
  if (result) *result = r;
  return info;
}

TEST(OggTags, AnEmptyVendorStringIsValid) {
  plat::BOOL result = plat::FALSE;
  // A vendor length of 0 must not be mistaken for a broken header; the comment list follows
  // directly after it.
  const MediaFileInfo info = ReadOgg(OggFile(tagtest::VorbisCommentHeader("", {"TITLE=t"})), &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(info.title, "t");
  EXPECT_EQ(info.format, "OGG");
}

TEST(OggTags, APacketContinuedOverManySmallPagesIsReassembled) {
  // Pages of 2 lacing values: every comment crosses page headers.
  const std::string header = tagtest::VorbisCommentHeader("vendor", {"TITLE=" + std::string(700, 't'), "ALBUM=a"});
  // Two lacing values hold at most 510 bytes, so the title of 706 bytes with its name cannot fit
  // on one page.
  const MediaFileInfo info = ReadOgg(OggFile(header, 2));
  EXPECT_EQ(info.title, std::string(700, 't'));
  EXPECT_EQ(info.album, "a");
}

TEST(OggTags, AnEmptyCommentIsSkippedAndTheOthersCount) {
  plat::BOOL result = plat::FALSE;
  // A comment of length 0 is still counted in the header's number of comments, so the reader has
  // to step over it and not stop there.
  const MediaFileInfo single = ReadOgg(OggFile(tagtest::VorbisCommentHeader("v", {""})), &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(single.title, "");
  EXPECT_EQ(single.format, "OGG");
  const MediaFileInfo mixed = ReadOgg(OggFile(tagtest::VorbisCommentHeader("v", {"TITLE=a", "", "ALBUM=b"})));
  EXPECT_EQ(mixed.title, "a");
  EXPECT_EQ(mixed.album, "b");
}

TEST(OggTags, ACommentHeaderBeyondTheFirst4096BytesGivesNoTags) {
  // The 5000 bytes of filler between the identification and the comment header push the latter
  // past the first 4096 bytes of the file.
  const std::string late = tagtest::OggPackets(
      7, {tagtest::VorbisIdentification(), std::string(5000, '\x07'), tagtest::VorbisCommentHeader("v", {"TITLE=t"})});
  // Starts as TRUE so that the FALSE checked below can only have come from the reader.
  plat::BOOL result = plat::TRUE;
  const MediaFileInfo info = ReadOgg(late, &result);
  EXPECT_FALSE(result);
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.format, "") << "the scan gives the format from the extension";
}

TEST(OggTags, WithoutTagReadingOnlyTheFormatIsSet) {
  MediaFileInfo info;
  auto file = Memory(OggFile(tagtest::VorbisCommentHeader("v", {"TITLE=t"})));
  // Returning TRUE here means the stream was recognised, not that tags were found.
  EXPECT_TRUE(ReadOggTags(file.get(), &info, plat::FALSE, CP_UTF8));
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.format, "OGG");
}

TEST(OggTags, AllOrNothingWhenACommentRunsPastTheEnd) {
  std::string header = tagtest::VorbisCommentHeader("v", {"TITLE=t", "ALBUM=a"});
  // Four bytes go: the framing byte and the "M=a" of the last comment. Its length field still
  // promises 7 bytes where only "ALBU" is left.
  header.resize(header.size() - 4);  // the last comment loses its end, and the packet its framing bit
  plat::BOOL result = plat::TRUE;
  const MediaFileInfo info = ReadOgg(OggFile(header), &result);
  // The packet is cut short where the lacing says: "ALBUM=a" lacks bytes, so nothing is applied.
  EXPECT_FALSE(result);
  // TITLE is complete and stands before the damaged comment, yet it must not be applied either:
  // the reader may fill in fields only once the whole packet has proved sound.
  EXPECT_EQ(info.title, "");
}

// ---- MP4 ----

std::string TextItem(const std::string& type, const std::string& text) { return Atom(type, DataAtom(1, text)); }
// Builds the 8-byte payload of the trkn and disk items, with big-endian numbers between two pairs
// of zero bytes: 5 of 9 becomes 00 00 00 05 00 09 00 00.
std::string PairItem(const std::string& type, std::uint16_t number, std::uint16_t count) {
  std::string payload(2, '\0');
  payload += static_cast<char>(number >> 8);
  payload += static_cast<char>(number);
  payload += static_cast<char>(count >> 8);
  payload += static_cast<char>(count);
  payload += std::string(2, '\0');
  return Atom(type, DataAtom(0, payload));
}
// A single big-endian 16-bit number, as the gnre and tmpo items hold it: 96 becomes 00 60. Data
// type 21 marks an integer, where TextItem uses 1 for UTF-8 text.
std::string ShortItem(const std::string& type, std::uint16_t number) {
  std::string payload;
  payload += static_cast<char>(number >> 8);
  payload += static_cast<char>(number);
  return Atom(type, DataAtom(21, payload));
}

MediaFileInfo ReadMp4(const std::string& bytes, plat::BOOL readTags = plat::TRUE, plat::UINT codePage = CP_UTF8,
                      plat::BOOL* result = nullptr) {
  MediaFileInfo info;
  auto file = Memory(bytes);
  // ReadM4aTags takes the code page before the tag switch, while this helper has them the other
  // way round so that tests can leave out the code page.
  const plat::BOOL r = ReadM4aTags(file.get(), &info, codePage, readTags);
  if (result) *result = r;
  return info;
}

struct AtomOrderCase {
  const char* what;
  // The items in file order, already encoded; the order is what these cases are about.
  std::string items;
  int track;
};

TEST(Mp4Tags, TheDiscRaisesTheTrackNumberOnlyWhenItComesAfterIt) {
  const AtomOrderCase cases[] = {
      {"track, then disc 3", PairItem("trkn", 5, 9) + PairItem("disk", 3, 4), 5 + 3 * 256},
      {"disc 3, then track", PairItem("disk", 3, 4) + PairItem("trkn", 5, 9), 5},
      {"track alone", PairItem("trkn", 5, 9), 5},
      {"disc alone counts from track 0", PairItem("disk", 2, 2), 2 * 256},
      {"a track number of 0 is ignored", PairItem("trkn", 0, 9), -1},
  };
  // Each case is read into a fresh info. Disc 3 after track 5 gives 5 + 768 = 773, but before it
  // the later track simply replaces the disc's share and leaves 5. A track of 0 leaves the default
  // of -1.
  for (const auto& c : cases) EXPECT_EQ(ReadMp4(tagtest::Mp4File(tagtest::MovieHeader(600, 0), c.items)).track, c.track) << c.what;
}

TEST(Mp4Tags, GenreNumbersAreId3v1GenresCountedFromOne) {
  // The stored number is one above the ID3v1 index, so 18 means index 17 and 1 means index 0.
  EXPECT_EQ(ReadMp4(tagtest::Mp4File("", ShortItem("gnre", 18))).genre, "Rock");  // ID3v1 genre 17
  EXPECT_EQ(ReadMp4(tagtest::Mp4File("", ShortItem("gnre", 1))).genre, "Blues");
  // A number beyond the genre list does not leave the field alone: it clears the "Pop" that the
  // earlier text atom had set.
  EXPECT_EQ(ReadMp4(tagtest::Mp4File("", TextItem("\xA9gen", "Pop") + ShortItem("gnre", 200))).genre, "");
  EXPECT_EQ(ReadMp4(tagtest::Mp4File("", ShortItem("tmpo", 96))).bpm, 96);
}

TEST(Mp4Tags, BothArtistAtomsFillTheArtistTheLastOneWinning) {
  // The literal is split after \xA9 because the following 'A' or 'a' is a hex digit and would be
  // drawn into the escape; "\xA9nam" needs no split.
  const MediaFileInfo info = ReadMp4(tagtest::Mp4File("", TextItem("\xA9" "ART", "Big") + TextItem("\xA9" "art", "small")));
  EXPECT_EQ(info.artist, "small");
  // Text ends at the first NUL; an empty text changes nothing.
  const MediaFileInfo cut = ReadMp4(tagtest::Mp4File("", TextItem("\xA9nam", "one") + TextItem("\xA9nam", std::string("\0two", 4))));
  // The second title begins with a NUL and so counts as empty, which keeps the first one. Its
  // literal is built with an explicit length, since otherwise it would end at that NUL before
  // reaching the file.
  EXPECT_EQ(cut.title, "one");
}

TEST(Mp4Tags, TextIsConvertedIntoTheScansCodePage) {
  EXPECT_EQ(ReadMp4(tagtest::Mp4File("", TextItem("\xA9" "alb", "f\xC3\xBCr")), plat::TRUE, 1252).album, "f\xFCr");
}

TEST(Mp4Tags, TheLengthComesFromTheMovieHeaderRounded) {
  // The duration counts units of the time scale: 441000 / 44100 is 10 seconds, and 10 * 75 = 750.
  EXPECT_EQ(ReadMp4(tagtest::Mp4File(tagtest::MovieHeader(44100, 44100 * 10), "")).length, 750);
  // Truncation would give 75, so this value tells rounding to the nearest unit apart from cutting
  // off.
  EXPECT_EQ(ReadMp4(tagtest::Mp4File(tagtest::MovieHeader(1000, 1007), "")).length, 76);  // 75.525
  // A time scale of 0 must give length 0 instead of a division by zero.
  EXPECT_EQ(ReadMp4(tagtest::Mp4File(tagtest::MovieHeader(0, 1000), "")).length, 0);
}

TEST(Mp4Tags, AVersionOneMovieHeaderIsReadWithItsWideFields) {
  // Version 1 widens the two time stamps to 8 bytes each, the 16 zero bytes here, and the duration
  // to 8 bytes, written as a high and a low half. The time scale stays at 4 bytes, now at offset
  // 20. 192000 / 48000 is 4 seconds, hence 300.
  std::string content = Be32(0x01000000) + std::string(16, '\0') + Be32(48000) + Be32(0) + Be32(48000 * 4);
  // Fills up with zeros to 112 bytes, the full content size of a version 1 movie header.
  content.resize(112, '\0');
  EXPECT_EQ(ReadMp4(tagtest::Mp4File(Atom("mvhd", content), "")).length, 300);
}

TEST(Mp4Tags, WithoutTagReadingOnlyTheLengthIsRead) {
  // Twenty units at ten per second are 2 seconds, hence 150. The title is in the file and must
  // still be ignored.
  const MediaFileInfo info =
      ReadMp4(tagtest::Mp4File(tagtest::MovieHeader(10, 20), TextItem("\xA9nam", "t")), plat::FALSE);
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.length, 150);
}

TEST(Mp4Tags, A64BitAtomSizeAndAnAtomRunningToTheEndAreWalked) {
  const std::string ilst = TextItem("\xA9nam", "wide");
  // Unlike plain container atoms, meta has four bytes of version and flags before its children;
  // the Be32(0) stands for them. A reader that does not skip them would look for ilst at the wrong
  // place.
  const std::string meta = Atom("meta", Be32(0) + Atom("ilst", ilst));
  const std::string udta = Atom("udta", meta);
  // moov with a 64-bit size, then a trailing "free" of size 0 (to the end of the file).
  const std::string moovContent = tagtest::MovieHeader(10, 10) + udta;
  // A size field of 1 says that the real size follows the type as 64 bits, here as two halves.
  // That size counts the whole atom, so the 16 header bytes are added to the content.
  std::string moov = Be32(1) + "moov" + Be32(0) + Be32(static_cast<std::uint32_t>(moovContent.size() + 16)) + moovContent;
  plat::BOOL result = plat::FALSE;
  // The size 0 on "free" means that the atom runs to the end of the file. Taken literally it would
  // never move the walk forward.
  const MediaFileInfo info = ReadMp4(moov + Be32(0) + "free" + std::string(50, '\0'), plat::TRUE, CP_UTF8, &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(info.title, "wide");
  EXPECT_EQ(info.length, 75);
}

// ---- FLAC ----

std::string FlacFile(const std::string& blocks, std::uint32_t rate = 44100, std::uint64_t samples = 441000) {
  // Stream information comes first and is flagged as the last block only when nothing follows it.
  // The default figures are 10 seconds, which the tests expect as 750.
  return "fLaC" + tagtest::FlacBlockHeader(blocks.empty(), 0, 34) + tagtest::FlacStreamInfo(rate, samples) + blocks;
}
std::string CommentBlock(bool last, const std::vector<std::string>& comments) {
  // Vorbis comments keep their little-endian lengths inside FLAC, although the picture block and
  // the block headers are big-endian. No framing byte ends the list, as one does in the Ogg
  // packet.
  std::string content = plat::Le32Bytes(1) + "v" + plat::Le32Bytes(static_cast<std::uint32_t>(comments.size()));
  for (const std::string& c : comments) content += plat::Le32Bytes(static_cast<std::uint32_t>(c.size())) + c;
  return tagtest::FlacBlockHeader(last, kFlacVorbisComment, static_cast<std::uint32_t>(content.size())) + content;
}
std::string PictureBlock(bool last, std::uint32_t type, const std::string& mime, const std::string& data) {
  // The 16 zero bytes stand for width, height, colour depth and palette size, four numbers that
  // lie between the description and the length of the picture data.
  std::string content = Be32(type) + Be32(static_cast<std::uint32_t>(mime.size())) + mime + Be32(4) + "desc" +
                        std::string(16, '\0') + Be32(static_cast<std::uint32_t>(data.size())) + data;
  return tagtest::FlacBlockHeader(last, kFlacPicture, static_cast<std::uint32_t>(content.size())) + content;
}
// An ID3v2.3 tag with one title frame, to stand in front of a stream.
std::string Id3Tag(const std::string& title) {
  // The frame size counts the text encoding byte as well as the title, hence the + 1. The two zero
  // bytes after the size are the frame flags, and the single one is the encoding.
  const std::string frame = "TIT2" + Be32(static_cast<std::uint32_t>(title.size() + 1)) + std::string(2, '\0') + '\0' + title;
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size());
  std::string tag = "ID3\x03";
  tag += std::string(2, '\0');
  // The tag size uses only 7 bits of each byte, so that no byte has its top bit set: 200 is stored
  // as 00 00 01 48. It covers the frames but not the 10-byte tag header, and the reader needs it
  // to find the stream behind the tag.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
  return tag + frame;
}

int ReadFlac(const std::string& bytes, MediaFileInfo* info, plat::BOOL readTags = plat::TRUE, MediaCoverSlot* cover = nullptr) {
  // Takes the picture when the caller does not ask for one, so the reader gets a valid slot in
  // either case.
  MediaCoverSlot slot;
  auto file = Memory(bytes);
  return ReadFlacTags(file.get(), info, readTags, CP_UTF8, cover ? cover : &slot, 90);
}

TEST(FlacTags, LengthIsSamplesTimes75OverTheSampleRate) {
  MediaFileInfo info;
  EXPECT_EQ(ReadFlac(FlacFile(""), &info), kFlacRead);
  EXPECT_EQ(info.length, 750);
  EXPECT_EQ(info.format, "FLAC");
  MediaFileInfo odd;
  // Only a reader that joins all 36 bits gets 50331648 here; the low 32 bits alone hold 1 and
  // would give a length of 0.
  ReadFlac(FlacFile("", 96000, 0xF00000001ull), &odd);  // 36-bit sample count
  EXPECT_EQ(odd.length, static_cast<int>(0xF00000001ull * 75 / 96000));
}

TEST(FlacTags, AnId3v2TagInFrontDecidesWhatIsReadByTagReading) {
  // The two titles differ so that the result shows which tag was read.
  const std::string file = Id3Tag("from id3") + FlacFile(CommentBlock(true, {"TITLE=from vorbis"}));
  MediaFileInfo withTags;
  EXPECT_EQ(ReadFlac(file, &withTags, plat::TRUE), kFlacRead) << "only the Vorbis comments count";
  EXPECT_EQ(withTags.title, "from vorbis");
  EXPECT_EQ(withTags.length, 750);
  MediaFileInfo withoutTags;
  // With tag reading off the return value alone tells the caller about the ID3v2 tag in front. The
  // title stays empty, but the stream behind the tag is still recognised, as the format shows.
  EXPECT_EQ(ReadFlac(file, &withoutTags, plat::FALSE), kFlacReadId3) << "the scan reads the ID3v2 tag instead";
  EXPECT_EQ(withoutTags.title, "");
  EXPECT_EQ(withoutTags.format, "FLAC");
}

TEST(FlacTags, WhatIsNoFlacStreamIsToldApart) {
  struct Case {
    // The ID3 literal with the extended header flag has an explicit length of 6, since it contains
    // a NUL. The 42 bytes of the size case are the marker, one block header and the stream
    // information: 4 + 4 + 34.
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"no FLAC file", std::string(100, 'x'), kFlacNotRead},
      {"an ID3v2 tag before something else", Id3Tag("t") + std::string(100, 'x'), kFlacReadId3},
      {"an ID3v2 tag with an extended header", std::string("ID3\x03\x00\x40", 6) + std::string(200, '\0'), kFlacNotRead},
      {"fewer than 42 bytes", "fLaC" + tagtest::FlacBlockHeader(true, 0, 34), kFlacNotRead},
      {"a first block of another type", "fLaC" + tagtest::FlacBlockHeader(true, 4, 34) + std::string(34, '\0'), kFlacNotRead},
  };
  for (const Case& c : cases) {
    MediaFileInfo info;
    EXPECT_EQ(ReadFlac(c.bytes, &info), c.result) << c.what;
    // Holds for the ID3v2 result too: a tag in front of something else does not make it a FLAC
    // file.
    EXPECT_EQ(info.format, "") << c.what;
  }
}

TEST(FlacTags, OnlyAFrontCoverInJpegOrPngIsTaken) {
  struct Case {
    const char* what;
    std::string block;
    // The expected kind; kCoverKindNone means that the slot stays empty. The picture type and the
    // MIME type must both fit, so a back cover in JPEG and a front cover in GIF are refused alike.
    int kind;
  } cases[] = {
      {"front cover JPEG", PictureBlock(true, 3, "image/jpeg", "JPEGDATA"), kCoverKindJpeg},
      {"front cover in the short JPEG type", PictureBlock(true, 3, "image/jpg", "JPEGDATA"), kCoverKindJpeg},
      {"front cover PNG", PictureBlock(true, 3, "image/png", "PNGDATA"), kCoverKindPng},
      {"picture of type other", PictureBlock(true, 0, "image/jpeg", "JPEGDATA"), kCoverKindNone},
      {"back cover", PictureBlock(true, 4, "image/jpeg", "JPEGDATA"), kCoverKindNone},
      {"front cover GIF", PictureBlock(true, 3, "image/gif", "GIFDATA"), kCoverKindNone},
  };
  for (const Case& c : cases) {
    MediaFileInfo info;
    MediaCoverSlot cover;
    ReadFlac(FlacFile(c.block), &info, plat::TRUE, &cover);
    EXPECT_EQ(cover.kind, c.kind) << c.what;
    if (c.kind != kCoverKindNone) {
      // The sizes are those of the sample data, 7 for "PNGDATA" and 8 for "JPEGDATA". One byte
      // more or less would mean that the fields before the data were misread.
      EXPECT_EQ(cover.bytes.size(), c.kind == kCoverKindPng ? 7u : 8u) << c.what;
    }
  }
}

TEST(FlacTags, BlocksAfterTheLastOneAreNotRead) {
  MediaFileInfo info;
  // Both comment blocks carry the last-block flag, so reading must end after the first, even
  // though a well-formed block follows.
  ReadFlac(FlacFile(CommentBlock(true, {"TITLE=a"}) + CommentBlock(true, {"ALBUM=b"})), &info);
  EXPECT_EQ(info.title, "a");
  EXPECT_EQ(info.album, "");
  MediaFileInfo none;
  // Written out by hand because FlacFile sets the flag on the stream information only when no
  // blocks follow.
  ReadFlac("fLaC" + tagtest::FlacBlockHeader(true, 0, 34) + tagtest::FlacStreamInfo(44100, 1) + CommentBlock(true, {"TITLE=a"}), &none);
  EXPECT_EQ(none.title, "") << "the stream information was the last block";
}

// ---- APE ----

class ApeTags : public vlmtest::IsolatedTest {
 protected:
  // Builds a real APE file of one second, tags it through mutagen and reads it back from memory.
  // Keys and values alternate in one list, as the script pairs them up again.
  MediaFileInfo ReadWithItems(const std::vector<std::string>& keysAndValues, plat::BOOL* result = nullptr) {
    const auto path = env_.path("a.ape");
    vlmtest::WriteFile(path, tagtest::ApeStreamHeader(44100, 44100));
    std::vector<std::string> args = {path.string()};
    args.insert(args.end(), keysAndValues.begin(), keysAndValues.end());
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
    // the script fails, the reader still runs, on a file without the tag.
    EXPECT_TRUE(tagtest::RunPython("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\n"
                                   "for k, v in zip(sys.argv[2::2], sys.argv[3::2]): t[k] = v\nt.save(sys.argv[1])\n",
                                   args));
    MediaFileInfo info;
    // Set beforehand to show that the reader empties this field itself and does not merely leave
    // it alone.
    info.genre2 = "was here";
    auto file = Memory(tagtest::FileBytes(path));
    const plat::BOOL r = ReadApeTags(file.get(), &info, CP_UTF8);
    if (result) *result = r;
    return info;
  }
};

TEST_F(ApeTags, WithoutATrackItemTheTrackIs0AndCountsAsNumbered) {
  plat::BOOL result = plat::FALSE;
  const MediaFileInfo info = ReadWithItems({"Title", "t"}, &result);
  EXPECT_TRUE(result);
  // The APE reader stores 0 where the Vorbis and MP4 readers leave -1, so code that tests for "no
  // track" sees a number here.
  EXPECT_EQ(info.track, 0);
  EXPECT_EQ(info.genre2, "");
  EXPECT_EQ(info.length, 75);
  EXPECT_EQ(info.format, "APE");
}

TEST_F(ApeTags, TheGenreUndefinedIsNoGenre) {
  EXPECT_EQ(ReadWithItems({"Genre", "Undefined"}).genre, "");
  // Only the whole value "Undefined" counts as no genre; a genre that merely begins with the word
  // is kept.
  EXPECT_EQ(ReadWithItems({"Genre", "Undefined Rock"}).genre, "Undefined Rock");
}

TEST_F(ApeTags, ItemNamesAreFoundWhateverTheirCase) {
  // The three keys are spelled in different cases on purpose, and the track value also covers a
  // number below zero.
  const MediaFileInfo info = ReadWithItems({"TITLE", "upper", "artist", "lower", "Track", "-3"});
  EXPECT_EQ(info.title, "upper");
  EXPECT_EQ(info.artist, "lower");
  EXPECT_EQ(info.track, 0) << "a negative track is 0";
}

}  // namespace
}  // namespace vlmapi
