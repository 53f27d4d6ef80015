// MP3 and WAV reading: frame arithmetic on hand-made frames, then files made by the outside tools
// (sox, lame, ffmpeg) read back against what the tools say they wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/mp3_reader.h"
#include "medialib/wav_reader.h"
#include "mp3_test_support.h"
#include "plat/bytes.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace medialibtest;
using vlmapi::MpegFrameHeader;

TEST(MpegFrameHeaders, GiveTheStandardFrameLengthsSamplesAndDivisors) {
  struct Case {
    const char* what;
    Bytes header;
    int rate, kbps, length, samples, divisor;
  } cases[] = {
      {"MPEG 1 Layer III 128 kbit/s 44.1 kHz", {0xFF, 0xFB, 0x90, 0x00}, 44100, 128, 417, 1152, 144},
      {"the same with padding", {0xFF, 0xFB, 0x92, 0x00}, 44100, 128, 418, 1152, 144},
      {"MPEG 1 Layer III 320 kbit/s 48 kHz", {0xFF, 0xFB, 0xE4, 0x00}, 48000, 320, 960, 1152, 144},
      {"MPEG 1 Layer II 192 kbit/s 48 kHz", {0xFF, 0xFD, 0xA4, 0x00}, 48000, 192, 576, 1152, 144},
      {"MPEG 1 Layer I 448 kbit/s 32 kHz padded", {0xFF, 0xFF, 0xEA, 0x00}, 32000, 448, 676, 384, 48},
      {"MPEG 2 Layer III 64 kbit/s 22.05 kHz", {0xFF, 0xF3, 0x80, 0x00}, 22050, 64, 208, 576, 72},
      {"MPEG 2.5 Layer III 8 kbit/s 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, 8000, 8, 72, 576, 72},
  };
  for (const Case& c : cases) {
    MpegFrameHeader h;
    // Stops at a header that is refused, since the fields compared below mean nothing then.
    ASSERT_TRUE(vlmapi::ParseMpegFrameHeader(c.header.data(), &h)) << c.what;
    EXPECT_EQ(h.sampleRate, c.rate) << c.what;
    EXPECT_EQ(h.bitRate, c.kbps) << c.what;
    EXPECT_EQ(h.frameLength, c.length) << c.what;
    EXPECT_EQ(h.samplesPerFrame, c.samples) << c.what;
    EXPECT_EQ(h.bitRateDivisor, c.divisor) << c.what;
  }
}

// Each header differs from the valid FF FB 90 00 in a single field, so each refusal has one cause.
// 0x9C sets both sample-rate bits, 0xEB changes the version bits to 01, and 0xF9 clears the layer
// bits.
TEST(MpegFrameHeaders, WithoutRateBitRateOrLayerGiveNoFrameLength) {
  struct Case {
    const char* what;
    Bytes header;
  } cases[] = {
      {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x00}},
      {"free format (bit-rate index 0)", {0xFF, 0xFB, 0x00, 0x00}},
      {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}},
  };
  for (const Case& c : cases) {
    MpegFrameHeader h;
    EXPECT_FALSE(vlmapi::ParseMpegFrameHeader(c.header.data(), &h)) << c.what;
  }
}

// A first frame carrying a "Xing" header (after the 32 bytes of stereo side information).
Bytes XingFrame(std::uint32_t flags, std::uint32_t frames) {
  // The 4 header bytes and 32 side-information bytes put "Xing" at offset 36. Bit 0 of flags says
  // whether the frame count that follows is valid.
  Bytes frame = Concat({MpegHeader128(), Bytes(32, 0), Text("Xing"), Be32(flags), Be32(frames)});
  // Filled up to a whole frame of 417 bytes, so that the next frame starts where the header says
  // it does.
  frame.resize(417, 0);
  return frame;
}

// Without a usable Xing count the number of frames is the audio size divided by the frame length.
// In the third case flags is 0, so the 77 is ignored and 41,700 / 417 = 100 frames are taken.
TEST(MpegLengths, ComeFromTheFrameCountOrTheXingHeader) {
  struct Case {
    const char* what;
    Bytes bytes;
    // length is in 75ths of a second but is computed from whole seconds: 100 frames last 2.6
    // seconds and give 2 x 75 = 150, and 10 frames give 0. bitRate is in kbit/s and is negative
    // when the file has a Xing header, which marks it as variable.
    int length, bitRate;
    plat::DWORD audioSize;
  } cases[] = {
      // 4,000,000 / 417 = 9592 frames; 9592 x 1152 / 44100 = 250 whole seconds.
      {"CBR 128 kbit/s 44.1 kHz of 4,000,000 bytes", Concat({MpegHeader128(), Bytes(4000000 - 4, 0)}), 18750, 128,
       4000000},
      // (3000 x 1152 / 44100) x 75 = 78 x 75; 1,251,000 / 3000 x 44100 / 144 bits per second.
      {"a Xing header of 3000 frames", Concat({XingFrame(1, 3000), Bytes(417 * 2999, 0)}), 5850, -128, 1251000},
      {"a Xing header without a frame count", Concat({XingFrame(0, 77), MpegFrames(99)}), (100 * 1152 / 44100) * 75,
       -128, 41700},
      {"frames shorter than a second", MpegFrames(10), 0, 128, 4170},
  };
  for (const Case& c : cases) {
    const ReadOutcome r = ReadMpeg(c.bytes);
    EXPECT_EQ(r.info.length, c.length) << c.what;
    EXPECT_EQ(r.info.bitRate, c.bitRate) << c.what;
    EXPECT_EQ(r.audioSize, c.audioSize) << c.what;
  }
}

TEST(MpegLengths, JunkBeforeTheFirstFrameIsSkippedWithinTheSearchWindow) {
  // The 100 bytes of junk lie within the search window, so the audio size starts at the first
  // frame and is 83,400 bytes. The length is 5 whole seconds, 375.
  const ReadOutcome found = ReadMpeg(Concat({Bytes(100, 0x11), MpegFrames(200)}));
  EXPECT_EQ(found.audioSize, 200u * 417) << "the junk is not audio";
  EXPECT_EQ(found.info.bitRate, 128);
  EXPECT_EQ(found.info.length, (199 * 1152 / 44100) * 75);

  // The first frame lies behind the window and is not found. Without a tag the whole file still
  // counts as audio, junk included, while bit rate and length stay 0.
  const ReadOutcome tooFar = ReadMpeg(Concat({Bytes(2000, 0x11), MpegFrames(10)}));
  EXPECT_EQ(tooFar.info.bitRate, 0) << "only 1024 bytes after the first 4 are searched";
  EXPECT_EQ(tooFar.info.length, 0);
  EXPECT_EQ(tooFar.audioSize, 2000u + 4170);
}

TEST(MpegLengths, ZeroPaddingBeyondTheSearchAfterATagLeavesNoAudio) {
  // The size 20 in the tag header is a 10-byte frame header, 6 bytes of text with its encoding
  // byte, and 4 bytes of padding.
  const Bytes tag = Concat({Id3Header(3, 0, 20), Frame34("TIT2", Concat({Bytes{0}, Text("Title")}), false), Bytes(4, 0)});
  const ReadOutcome r = ReadMpeg(Concat({tag, Bytes(20 * 1024, 0), MpegFrames(50)}));
  EXPECT_EQ(r.info.title, "Title");
  // With a tag in front, a search that finds no frame leaves an audio size of 0, unlike the
  // untagged junk above, where the file size is kept. The title is read all the same.
  EXPECT_EQ(r.audioSize, 0u);
  EXPECT_EQ(r.info.bitRate, 0);
  EXPECT_EQ(r.info.length, 0);
}

// Makes sound files with the command-line tools in the test's own folder, so the readers also meet
// files that this code did not build.
class ToolFiles : public vlmtest::IsolatedTest {
 protected:
  // The format options stand before the output name, where sox applies them to the output; -n
  // means there is no input file. The check is an EXPECT because gtest's ASSERT cannot be used in
  // a function that returns a value.
  std::filesystem::path Tone(const std::string& name, int seconds, const std::vector<std::string>& format) {
    const std::filesystem::path wav = env_.path(name);
    std::vector<std::string> argv = {"sox", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {wav.string(), "synth", std::to_string(seconds), "sine", "440"});
    EXPECT_TRUE(RunTool(argv)) << name;
    return wav;
  }
  std::filesystem::path Lame(const std::filesystem::path& wav, const std::string& name,
                             const std::vector<std::string>& options) {
    const std::filesystem::path mp3 = env_.path(name);
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {wav.string(), mp3.string()});
    EXPECT_TRUE(RunTool(argv)) << name;
    return mp3;
  }
};

TEST_F(ToolFiles, SoxWaveOfTheExampleFormatLastsSevenHundredFiftySeventyFifths) {
  // 10 s of 2 channels x 16 bits at 44100 Hz: 1,764,000 data bytes at 176,400 bytes per second.
  const auto wav = Tone("example.wav", 10, {"-r", "44100", "-c", "2", "-b", "16"});
  const ReadOutcome r = ReadMpegFile(wav);
  EXPECT_EQ(r.audioSize, 1764000u);
  EXPECT_EQ(r.info.length, 750);
  EXPECT_EQ(r.info.bitRate, 0);

  // 4 s of one 8-bit channel at 8000 Hz are 32,000 bytes at 8000 per second, so the length is 4 x
  // 75 = 300.
  const auto mono = Tone("mono.wav", 4, {"-r", "8000", "-c", "1", "-b", "8"});
  const ReadOutcome m = ReadMpegFile(mono);
  EXPECT_EQ(m.audioSize, 32000u);
  EXPECT_EQ(m.info.length, 300);
}

// Encoder padding makes the files slightly longer than 3 s; counting whole seconds brings the
// length back to 3 x 75. Only the Xing header makes the bit rate negative. The info frame of a
// constant-rate file has the same layout under another name and must leave 128 positive.
TEST_F(ToolFiles, LameFilesGiveTheirLengthAndBitRate) {
  const auto wav = Tone("tone.wav", 3, {"-r", "44100", "-c", "2", "-b", "16"});
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool variable;
  } cases[] = {
      {"CBR without the info frame", {"-b", "128", "--cbr", "-t"}, false},
      {"CBR with the info frame (not a Xing header)", {"-b", "128", "--cbr"}, false},
      {"VBR with a Xing header", {"-V", "4"}, true},
  };
  for (const Case& c : cases) {
    const auto mp3 = Lame(wav, "out.mp3", c.options);
    const ReadOutcome r = ReadMpegFile(mp3);
    EXPECT_EQ(r.info.length, 3 * 75) << c.what;
    if (c.variable) {
      std::string out;
      ASSERT_TRUE(RunTool({"/usr/bin/python3", "-c",
                           "import sys, mutagen.mp3; print(round(mutagen.mp3.MP3(sys.argv[1]).info.bitrate / 1000))",
                           mp3.string()},
                          &out));
      // An independent reader supplies the expected average for the variable file. Both sides
      // round and may count slightly different bytes, hence the tolerance of 4 kbit/s.
      const int mutagenKbps = std::atoi(out.c_str());
      EXPECT_LT(r.info.bitRate, 0) << c.what;
      EXPECT_NEAR(-r.info.bitRate, mutagenKbps, 4) << c.what << ": mutagen says " << mutagenKbps;
    } else {
      EXPECT_EQ(r.info.bitRate, 128) << c.what;
    }
    EXPECT_EQ(r.audioSize, std::filesystem::file_size(mp3)) << c.what << ": no tags to subtract";
  }
}

// The container is RIFF/WAVE but the data chunk holds MPEG frames, so bit rate and length have to
// come from the frame headers; read as PCM, the bit rate would be 0.
TEST_F(ToolFiles, MpegAudioInsideAWaveFileIsReadAsMpeg) {
  const auto wav = Tone("tone.wav", 3, {"-r", "44100", "-c", "2", "-b", "16"});
  const auto mp3wav = env_.path("mp3.wav");
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "128k",
                       mp3wav.string()}));
  const ReadOutcome r = ReadMpegFile(mp3wav);
  EXPECT_EQ(r.info.bitRate, 128);
  EXPECT_EQ(r.info.length, 3 * 75);
  EXPECT_LT(r.audioSize, std::filesystem::file_size(mp3wav)) << "the data chunk, not the file";
}

// A WAVE file whose first chunk has an odd size: the pad byte after it must be passed over to find
// the format and data chunks.
TEST_F(ToolFiles, OddSizedChunksAreFollowedByTheirPadByte) {
  // PCM, 1 channel, 8000 Hz, 8000 bytes per second, block 1, 8 bits.
  const Bytes fmt = Concat({Text("fmt "), Bytes{16, 0, 0, 0}, Bytes{1, 0, 1, 0}, Text(plat::Le32Bytes(8000)),
                            Text(plat::Le32Bytes(8000)), Bytes{1, 0, 8, 0}});
  // The chunk size says 3 and does not count the pad byte. A reader that steps only 3 bytes would
  // take the next chunk id one byte too early and miss "fmt ".
  const Bytes odd = Concat({Text("odd "), Bytes{3, 0, 0, 0}, Text("abc"), Bytes{0}});
  const Bytes data = Concat({Text("data"), Text(plat::Le32Bytes(16000)), Bytes(16000, 0x80)});
  const Bytes body = Concat({Text("WAVE"), odd, fmt, data});
  // The RIFF size counts everything after its own field, which is "WAVE" and the three chunks.
  const Bytes file = Concat({Text("RIFF"), Text(plat::Le32Bytes(static_cast<std::uint32_t>(body.size()))), body});
  const auto path = env_.path("odd.wav");
  WriteBytes(path, file);
  std::string frames;
  // Python reads the file first, so a mistake in the hand-made bytes shows here and is not blamed
  // on the reader.
  ASSERT_TRUE(RunTool({"/usr/bin/python3", "-c", "import sys, wave; print(wave.open(sys.argv[1]).getnframes())",
                       path.string()},
                      &frames))
      << frames;
  EXPECT_EQ(std::atoi(frames.c_str()), 16000) << "Python's wave module reads the file we built";
  const ReadOutcome r = ReadMpegFile(path);
  EXPECT_EQ(r.audioSize, 16000u);
  // 16,000 bytes at 8000 per second are 2 s, which is 2 x 75.
  EXPECT_EQ(r.info.length, 150);
}

// The size is set to 0 only when the file is known to be a WAVE without a data chunk; a RIFF file
// of another form keeps its full size.
TEST(WaveFiles, OtherRiffFormsAndMissingDataKeepTheFileAsItIs) {
  const Bytes avi = Concat({Text("RIFF"), Text(plat::Le32Bytes(100)), Text("AVI "), Bytes(100, 0)});
  EXPECT_EQ(ReadMpeg(avi).audioSize, avi.size()) << "a RIFF file of another form is no WAVE";
  const Bytes noData = Concat({Text("RIFF"), Text(plat::Le32Bytes(28)), Text("WAVE"), Text("fmt "),
                               Text(plat::Le32Bytes(16)), Bytes(16, 1)});
  const ReadOutcome r = ReadMpeg(noData);
  EXPECT_EQ(r.audioSize, 0u) << "a WAVE without data has no audio";
  EXPECT_EQ(r.info.length, 0);
  // A format chunk of zeros has no bytes per second to divide by, so the length has to stay 0,
  // while the data chunk still gives its 100 bytes.
  const Bytes zeroRate = Concat({Text("RIFF"), Text(plat::Le32Bytes(36 + 100)), Text("WAVE"), Text("fmt "),
                                 Text(plat::Le32Bytes(16)), Bytes(16, 0), Text("data"), Text(plat::Le32Bytes(100)),
                                 Bytes(100, 0)});
  const ReadOutcome z = ReadMpeg(zeroRate);
  EXPECT_EQ(z.audioSize, 100u);
  EXPECT_EQ(z.info.length, 0) << "no bytes per second, no length";
}

}  // namespace
