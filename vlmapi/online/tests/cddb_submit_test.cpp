// Submitting a disc: the record checks, the xmcd text, quoted-printable, and both transports
// against servers of our own (a mail sink and the scripted HTTP server), byte for byte against the
// golden files in golden/.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net_server.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "smtp_sink.h"
#include "catalog_fixture.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/xmcd.h"
#include "vlmapi/cddb_submit.h"
#include "plat/ui/window.h"
#include "vlmapi/progress_dlg.h"
#include "vlmtest/ui_support.h"

namespace {

using vlmapi::CddbSubmission;

// A disc the server would take: 13 tracks, so that track 12 can carry a long title.
struct SubmittedDisc {
  // These vectors own the texts, while the record holds bare pointers into them. A copied
  // SubmittedDisc would still point into the object it was copied from, so each test builds its
  // own. A test that replaces a text must also store its c_str() in the record again.
  std::vector<std::string> titles, artists, notes;
  std::string longTitle = std::string(60, 'L') + std::string(40, 'm');  // 100 characters
  CddbSubmission record;

  // Fills and changes the strings first and takes their c_str() pointers in the second loop. A
  // push_back or an assignment after that could move the characters and leave the record with
  // stale pointers.
  SubmittedDisc() {
    for (int i = 0; i < 13; ++i) {
      titles.push_back("Song " + std::to_string(i + 1));
      artists.push_back("");
      notes.push_back("");
    }
    titles[1] = "E=mc2";                         // "=" must come out as =3D
    titles[2] = "Caf\xC3\xA9 au lait";           // UTF-8 bytes: the mail says utf-8
    artists[3] = "guest STAR";                   // another artist: "artist / title"
    artists[4] = "THE BAND";                     // the album artist in other case: title only
    titles[12] = longTitle;
    notes[0] = "Recorded live\nin one take";     // a line feed is escaped as \n
    // "EXTT5=3D" and 65 bytes fill the mail's line to its soft break, just before the ".": the
    // next line then starts with "." and must go out as "..".
    notes[5] = std::string(65, 'x') + ".end";
    record.discId = 0xB70C2A0D;
    record.trackCount = 13;
    record.artist = "The Band";
    record.title = "Tab\there";
    record.category = "rock";
    for (int i = 0; i < 13; ++i) {
      record.trackTitles[i] = titles[i].c_str();
      record.trackArtists[i] = artists[i].c_str();
      // Tracks without a note get a null pointer, not an empty string, so the writer meets both
      // kinds. A null note still produces its line, such as "EXTT1=".
      record.trackNotes[i] = notes[i].empty() ? nullptr : notes[i].c_str();
      record.frameOffsets[i] = 150 + 15000u * i;
    }
    // There is one offset more than there are tracks: index 13, the track count, is the lead-out.
    // It comes to 150 + 195000 = 195150 frames, which at 75 frames a second is the 2602 seconds
    // given as the length below.
    record.frameOffsets[13] = 150 + 15000u * 13;
    record.revision = 3;
    record.year = 1999;
    record.discNotes = "Back\\slash";
    record.extendedFields = 1;
    record.genre = "Roots Rock";
    record.length = 2602;
    record.email = "user@example.org";
    record.smtpRecipient = "submit@cddb.test";
    record.smtpServer = "127.0.0.1";
    // Enough for a local server that answers. The tests with silent or slow servers set their own
    // values after construction.
    record.timeoutMs = 3000;
  }
};

std::string VersionText() {
  vlmapi::SubmitterVersion v = vlmapi::GetSubmitterVersion();
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}

// Declared ahead because Golden() below ends by calling it.
std::string ReadGolden(const std::string& name);

// A golden file with "@VERSION@" standing for the running program's "major.minor"; with
// VLM_WRITE_GOLDEN set in the environment, the actual bytes are written there first.
std::string Golden(const std::string& name, const std::string& actual) {
  std::string path = std::string(CDDB_GOLDEN_DIR) + "/" + name;
  if (std::getenv("VLM_WRITE_GOLDEN")) {
    std::string text = actual;
    // The 9 is the length of "Velmorin " with its blank, so the replacement covers the name and
    // the version number together. The loop ends because the text put in no longer contains the
    // number that is searched for.
    for (std::size_t at; (at = text.find("Velmorin " + VersionText())) != std::string::npos;)
      text.replace(at, 9 + VersionText().size(), "Velmorin @VERSION@");
    std::ofstream(path, std::ios::binary) << text;
  }
  // Reads the file back even when it has just been written, so a writing run also goes through the
  // placeholder and back to the running version.
  return ReadGolden(name);
}

std::string ReadGolden(const std::string& name) {
  // Opened in binary so that the CR LF pairs reach the comparison unchanged. A text mode that
  // translates line ends would break the byte-for-byte match.
  std::ifstream in(std::string(CDDB_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // "@VERSION@" is 9 characters long. Each round replaces one occurrence and searches again from
  // the start, and the digits put in cannot form the mark anew.
  for (std::size_t at; (at = text.find("@VERSION@")) != std::string::npos;) text.replace(at, 9, VersionText());
  return text;
}

// Runs a worker as the progress dialog would: the block with the record, the worker's reference.
void RunWorker(plat::DWORD (*worker)(void*), CddbSubmission* record) {
  // Create() gives this function one reference and AddRef() adds the one the worker lets go
  // itself, so the Release() at the end drops the last. The worker runs on the calling thread, and
  // the result and transcript can be read as soon as this returns.
  vlmapi::WorkerSharedBlock* block = vlmapi::WorkerSharedBlock::Create(record, nullptr);
  block->AddRef();
  worker(block);
  block->Release();
}

// The transcript is null until a worker has stored one, and a std::string must not be built from a
// null pointer.
std::string Transcript(const CddbSubmission& r) { return r.transcript ? r.transcript : ""; }

// Quoted-printable read back: soft breaks dropped, "=XX" made its byte.
std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.compare(i, 3, "=\r\n") == 0) {
      i += 2;
    } else {
      // Takes the two hex digits after the "=": "=3D" gives 0x3D, which is "=" again. Together
      // with the loop's own step, i += 2 passes over all three characters. Text where "=" is
      // followed by neither CR LF nor hex digits makes std::stoi throw.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// Frees the transcript at the end of the scope, also when an ASSERT leaves the test early. It
// keeps the record's address and not the transcript's, because the worker sets that pointer later.
// Declare it after the disc, so that it is destroyed while the record still exists.
struct FreeTranscript {
  CddbSubmission* r;
  ~FreeTranscript() { std::free(r->transcript); }
};

// --- The record checks ---------------------------------------------------------------------------

TEST(CddbSubmitValidation, EachRuleRefusesItsRecordWithItsCode) {
  struct Case {
    const char* name;
    std::function<void(CddbSubmission&)> change;
    plat::HRESULT expected;
  };
  // Each case changes a record that would pass, so the code can be traced to that change.
  // Placeholder titles are "Track", a blank and a digit, in exactly this case: "Track 12 (live)"
  // is refused even as track 7, while "track 7" and "Tracker 7" pass. Where both the category and
  // the e-mail are wrong, the missing field decides the code.
  const Case cases[] = {
      {"a complete record", [](CddbSubmission&) {}, 0},
      {"disc id 0", [](CddbSubmission& r) { r.discId = 0; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"disc id all ones", [](CddbSubmission& r) { r.discId = 0xFFFFFFFF; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"no tracks", [](CddbSubmission& r) { r.trackCount = 0; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"100 tracks", [](CddbSubmission& r) { r.trackCount = 100; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"no artist", [](CddbSubmission& r) { r.artist = ""; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"no title", [](CddbSubmission& r) { r.title = nullptr; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"no category", [](CddbSubmission& r) { r.category = ""; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"no e-mail", [](CddbSubmission& r) { r.email = ""; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"category Rock, compared without case", [](CddbSubmission& r) { r.category = "Rock"; }, 0},
      {"category NEWAGE", [](CddbSubmission& r) { r.category = "NEWAGE"; }, 0},
      {"category not on the list", [](CddbSubmission& r) { r.category = "pop"; }, vlmapi::VLM_E_CDDB_CATEGORY},
      {"a listed category with more after it", [](CddbSubmission& r) { r.category = "rock2"; },
       vlmapi::VLM_E_CDDB_CATEGORY},
      {"each listed category", [](CddbSubmission& r) { r.category = "soundtrack"; }, 0},
      {"missing fields before the category", [](CddbSubmission& r) { r.category = "pop"; r.email = ""; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"an empty track title", [](CddbSubmission& r) { r.trackTitles[4] = ""; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"Track 7", [](CddbSubmission& r) { r.trackTitles[6] = "Track 7"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"Track 12 and more", [](CddbSubmission& r) { r.trackTitles[6] = "Track 12 (live)"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"Track seven", [](CddbSubmission& r) { r.trackTitles[6] = "Track seven"; }, 0},
      {"Tracker 7", [](CddbSubmission& r) { r.trackTitles[6] = "Tracker 7"; }, 0},
      {"track 7 in lower case", [](CddbSubmission& r) { r.trackTitles[6] = "track 7"; }, 0},
      {"equal frame offsets", [](CddbSubmission& r) { r.frameOffsets[3] = r.frameOffsets[2]; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"falling frame offsets", [](CddbSubmission& r) { r.frameOffsets[3] = 10; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"last track at the lead-out", [](CddbSubmission& r) { r.frameOffsets[13] = r.frameOffsets[12]; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with a blank", [](CddbSubmission& r) { r.email = "user @example.org"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with a line end", [](CddbSubmission& r) { r.email = "u@x.org\r\nRCPT TO:<a@b>"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with a lone LF", [](CddbSubmission& r) { r.email = "u@x.org\nX"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with a quote", [](CddbSubmission& r) { r.email = "u\"@x.org"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail that closes the From name", [](CddbSubmission& r) { r.email = "u@x.org\"<evil@y.org>"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with angle brackets", [](CddbSubmission& r) { r.email = "u@x.org>"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"e-mail with an opening bracket", [](CddbSubmission& r) { r.email = "<u@x.org"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
  };
  for (const Case& c : cases) {
    // A fresh disc for each case, because the change functions write into the record and would
    // otherwise add up.
    SubmittedDisc disc;
    c.change(disc.record);
    EXPECT_EQ(vlmapi::ValidateSubmission(&disc.record), c.expected) << c.name;
  }
  EXPECT_EQ(vlmapi::ValidateSubmission(nullptr), vlmapi::VLM_E_SUBMIT_INVALID) << "no record";
}

// --- The xmcd text -------------------------------------------------------------------------------

TEST(CddbSubmitXmcd, ValuesAreEscapedAndFoldedAtTheKeysWidth) {
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    std::string expected;
    // Says that a null pointer is to be passed as the value, which the std::string field above
    // cannot express.
    bool nullValue = false;
  };
  const std::string hundred = std::string(70, 'a') + std::string(30, 'b');
  const std::string seventy = std::string(70, 'c');
  // A line holds 79 characters before its CR LF, counting key and "=". "TTITLE12=" takes 9 and
  // leaves 70; "DTITLE=" takes 7 and leaves 72. In the last case 71 letters and the backslash of
  // the escaped tab fill those 72, so the "t" opens the next line. A CR LF in a value is written
  // as the single escape \n.
  const Case cases[] = {
      {"100 characters under an 8-character key fold into 70 and 30", "TTITLE12", hundred,
       "TTITLE12=" + std::string(70, 'a') + "\r\nTTITLE12=" + std::string(30, 'b') + "\r\n"},
      {"exactly the width stays on one line", "TTITLE12", seventy, "TTITLE12=" + seventy + "\r\n"},
      {"an empty value", "EXTD", "", "EXTD=\r\n"},
      {"no value", "PLAYORDER", {}, "PLAYORDER=\r\n", true},
      {"tab, line feed, carriage return and backslash", "EXTD", "a\tb\r\nc\\d", "EXTD=a\\tb\\nc\\\\d\r\n"},
      {"a break may split an escape pair", "DTITLE", std::string(71, 'x') + "\t",
       "DTITLE=" + std::string(71, 'x') + "\\\r\nDTITLE=t\r\n"},
  };
  for (const Case& c : cases) {
    // The text already holds a line, which shows that the writer appends and does not overwrite.
    std::string text = "#\r\n";
    vlmapi::WriteXmcdLine(&text, c.key, c.nullValue ? nullptr : c.value.c_str());
    EXPECT_EQ(text, "#\r\n" + c.expected) << c.name;
  }
}

TEST(CddbSubmitXmcd, RecordMatchesTheGoldenText) {
  SubmittedDisc disc;
  std::string text, subject;
  // The version is passed in, so the expected lines can spell out 2.7 whatever version the running
  // program has.
  vlmapi::WriteXmcdRecord(&disc.record, {2, 7}, &text, &subject);
  EXPECT_EQ(subject, "cddb rock b70c2a0d");
  EXPECT_NE(text.find("# xmcd CD database file generated by Velmorin 2.7\r\n"), std::string::npos);
  EXPECT_NE(text.find("# Submitted via: Velmorin 2.7\r\n"), std::string::npos);
  EXPECT_NE(text.find("#\t150\r\n#\t15150\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTITLE=The Band / Tab\\there\r\nDYEAR=1999\r\nDGENRE=Roots Rock\r\n"), std::string::npos);
  // Track 3 has an artist of its own and is written as "artist / title". Track 4's "THE BAND"
  // differs from the album artist just in case, so the title stands alone.
  EXPECT_NE(text.find("TTITLE3=guest STAR / Song 4\r\nTTITLE4=Song 5\r\n"), std::string::npos);
  // The long title is 60 L and 40 m. The first line has room for 70 characters, which are all the
  // L and 10 m, and the second line repeats the key for the other 30.
  EXPECT_NE(text.find("TTITLE12=" + std::string(60, 'L') + std::string(10, 'm') + "\r\nTTITLE12=" +
                      std::string(30, 'm') + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("EXTD=Back\\\\slash\r\nEXTT0=Recorded live\\nin one take\r\nEXTT1=\r\n"), std::string::npos);
  // "PLAYORDER=" and its CR LF are 12 characters and must be the very end of the record. The size
  // is tested first because size() - 12 would wrap around on a shorter text.
  EXPECT_TRUE(text.size() > 20 && text.compare(text.size() - 12, 12, "PLAYORDER=\r\n") == 0);
}

// What the lookup side reads from the submitted text must be what the user typed: folded lines
// joined (also where a fold split an escape pair), escapes undone.
TEST(CddbSubmitXmcd, TheRecordReaderGetsBackEveryValue) {
  SubmittedDisc disc;
  const std::string splitEscape = std::string(70, 'y') + "\tz";
  disc.titles[7] = splitEscape;  // "TTITLE7" leaves 71 characters: the fold falls inside "\t"
  // The assignment above may have given the string a new buffer, so the pointer taken in the
  // constructor has to be replaced.
  disc.record.trackTitles[7] = disc.titles[7].c_str();
  std::string text, subject;
  vlmapi::WriteXmcdRecord(&disc.record, {1, 0}, &text, &subject);
  vlmapi::XmcdRecord parsed;
  // The added "." line is the end mark of a server's multi-line answer. The writer does not
  // produce it, while the reader here is given the text as a lookup would receive it.
  ASSERT_TRUE(vlmapi::ParseXmcdRecord((text + ".\r\n").c_str(), &parsed));
  struct Case {
    const char* key;
    std::string expected;
  };
  // The expected values are the plain texts of the disc, with one difference: the line feed in
  // note 0 comes back as CR LF, because that is what the reader makes of the escape \n. TTITLE7
  // and TTITLE12 were folded and must be one value again.
  const Case cases[] = {
      {"DISCID", "b70c2a0d"},
      {"DTITLE", "The Band / Tab\there"},
      {"TTITLE1", "E=mc2"},
      {"TTITLE2", "Caf\xC3\xA9 au lait"},
      {"TTITLE3", "guest STAR / Song 4"},
      {"TTITLE7", splitEscape},
      {"TTITLE12", disc.longTitle},
      {"EXTD", "Back\\slash"},
      {"EXTT0", "Recorded live\r\nin one take"},
      {"EXTT5", disc.notes[5]},
  };
  for (const Case& c : cases) {
    const std::string* value = parsed.Find(c.key);
    // An ASSERT and not an EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(value, nullptr) << c.key;
    EXPECT_EQ(vlmapi::UnescapeXmcdValue(value->c_str()), c.expected) << c.key;
  }
  EXPECT_TRUE(parsed.hasRevision);
  EXPECT_EQ(parsed.revision, 4) << "the reader counts one past the written revision 3";
}

TEST(CddbSubmitXmcd, YearAndExtendedFieldsFollowTheRecord) {
  struct Case {
    const char* name;
    int year;
    plat::BOOL extended;
    const char* genre;
    const char* expected;  // the text between DTITLE's line and TTITLE0
  };
  // The range of years includes both ends, 1900 and 2155. A year outside it keeps the line
  // "DYEAR=" with nothing after it, as a null genre does with "DGENRE=". With the extended fields
  // off both lines are gone, even though 1999 is in range.
  const Case cases[] = {
      {"a year in range", 1900, 1, "Jazz", "DYEAR=1900\r\nDGENRE=Jazz\r\n"},
      {"2100 is written", 2100, 1, "Jazz", "DYEAR=2100\r\nDGENRE=Jazz\r\n"},
      {"2155, the catalog's last year, is written", 2155, 1, "Jazz", "DYEAR=2155\r\nDGENRE=Jazz\r\n"},
      {"2156 writes an empty year", 2156, 1, "Jazz", "DYEAR=\r\nDGENRE=Jazz\r\n"},
      {"1899 writes an empty year", 1899, 1, nullptr, "DYEAR=\r\nDGENRE=\r\n"},
      {"extended fields off write neither", 1999, 0, "Jazz", ""},
  };
  for (const Case& c : cases) {
    SubmittedDisc disc;
    disc.record.year = c.year;
    disc.record.extendedFields = c.extended;
    disc.record.genre = c.genre;
    std::string text, subject;
    vlmapi::WriteXmcdRecord(&disc.record, {1, 0}, &text, &subject);
    // Cuts from behind the CR LF of the DTITLE line up to TTITLE0. This relies on the disc's title
    // being short enough for one DTITLE line, as a folded second line would land in the cut. With
    // the extended fields off both positions are the same and the piece is empty.
    std::size_t from = text.find("\r\n", text.find("DTITLE=")) + 2;
    std::size_t to = text.find("TTITLE0=");
    EXPECT_EQ(text.substr(from, to - from), c.expected) << c.name;
  }
}

// --- Quoted-printable ----------------------------------------------------------------------------

TEST(CddbSubmitQuotedPrintable, EncodesAndBreaksLinesAsMailNeeds) {
  struct Case {
    const char* name;
    std::string in;
    std::string expected;
  };
  const std::string eighty(80, 'p');
  // A soft break comes once 73 columns are filled and more text follows on the line. An encoded
  // byte is not split: after 72 letters "=3D" brings the line to 75, and the "=" of the break
  // makes it 76, the longest line quoted-printable allows. Blanks and tabs are encoded where they
  // would end a line. Before a soft break they stay, because the "=" ends that line.
  const Case cases[] = {
      {"80 plain characters break after the 73rd", eighty + "\r\n",
       std::string(73, 'p') + "=\r\n" + std::string(7, 'p') + "\r\n"},
      {"73 characters before a line end do not break", std::string(73, 'q') + "\r\nz",
       std::string(73, 'q') + "\r\nz"},
      {"= becomes =3D", "a=b", "a=3Db"},
      {"a high byte becomes its hex code", "\xE9t\xC3\xA9", "=E9t=C3=A9"},
      {"a lone line feed and a control byte are encoded", "a\nb\x01", "a=0Ab=01"},
      {"tab and tilde are kept, DEL is encoded", "\t~\x7F", "\t~=7F"},
      {"a lone CR becomes a line end", "a\rb", "a\r\nb"},
      {"an encoded byte past the column breaks too", std::string(72, 'r') + "=s",
       std::string(72, 'r') + "=3D=\r\ns"},
      {"no break at the very end", std::string(73, 't'), std::string(73, 't')},
      {"a blank before a line end is encoded", "a \r\nb", "a=20\r\nb"},
      {"a tab before a line end is encoded", "a\t\r\nb", "a=09\r\nb"},
      {"only the last of several blanks is encoded", "a  \r\n", "a =20\r\n"},
      {"a blank at the very end is encoded", "a ", "a=20"},
      {"blanks inside a line stay", "a b\tc", "a b\tc"},
      {"a blank before a lone line feed stays", "a \nb", "a =0Ab"},
      {"a blank before a soft break stays", std::string(72, 'u') + " v", std::string(72, 'u') + " =\r\nv"},
  };
  for (const Case& c : cases) {
    // The encoder rewrites its argument in place, so it gets a copy and the case keeps its input.
    std::string text = c.in;
    vlmapi::EncodeQuotedPrintable(&text);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(CddbSubmitQuotedPrintable, MailCharsetNamesTheBytes) {
  // The charset is picked from the bytes: plain ASCII is announced as us-ascii, and text with the
  // two bytes of an accented letter as utf-8. The disc's track 2 title brings the second case into
  // the mail tests.
  EXPECT_STREQ(vlmapi::MailCharsetOf("plain text\r\n"), "us-ascii");
  EXPECT_STREQ(vlmapi::MailCharsetOf("Caf\xC3\xA9"), "utf-8");
}

TEST(CddbSubmitHost, HostNameKeepsOnlySafeCharacters) {
  // The name is sent as the argument of the HELO command, where a blank or a line end would change
  // the command. It must not be empty either.
  std::string name = vlmapi::GetSmtpHostName();
  ASSERT_FALSE(name.empty());
  // The cast matters: std::isalnum is undefined for a negative value, and a plain char may be
  // negative for bytes above 0x7F.
  for (char c : name)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') << name;
}

// --- SMTP ----------------------------------------------------------------------------------------

TEST(CddbSubmitSmtp, MailGoesOutByteForByte) {
  struct Case {
    const char* name;
    bool multiLine;
    bool split;
  };
  // The second case sends the same dialogue as several reply lines and in single bytes. The client
  // must put lines together from partial reads and wait for the last line of a reply before it
  // sends the next command.
  const Case cases[] = {
      {"one-line replies", false, false},
      {"multi-line replies, every byte apart", true, true},
  };
  for (const Case& c : cases) {
    vlmtest::SmtpSinkOptions options;
    options.multiLineReplies = c.multiLine;
    options.splitReplies = c.split;
    vlmtest::SmtpSink sink(options);
    SubmittedDisc disc;
    // The sink chooses its port when it is built, so it has to exist before the record can name
    // it.
    disc.record.smtpPort = sink.port();
    FreeTranscript free{&disc.record};
    RunWorker(vlmapi::SubmitXmcdBySmtp, &disc.record);
    EXPECT_EQ(disc.record.result, 0) << c.name << "\n" << Transcript(disc.record);
    // The whole dialogue in order. The addresses stand between angle brackets, and QUIT is sent
    // after the message has been taken.
    std::vector<std::string> expected = {"HELO " + vlmapi::GetSmtpHostName(), "MAIL FROM:<user@example.org>",
                                         "RCPT TO:<submit@cddb.test>", "DATA", "QUIT"};
    EXPECT_EQ(sink.commands(), expected) << c.name;
    EXPECT_TRUE(sink.messageAccepted()) << c.name;
    // data() is compared as it came over the line, still quoted-printable and with the leading dot
    // doubled. The decoding further down starts from message() instead, where the dot must be
    // single again for the body to equal the record.
    EXPECT_EQ(sink.data(), Golden("submit_mail.txt", sink.data())) << c.name;
    // Headers, a blank line, then the body; the "." that starts a line went out doubled.
    EXPECT_NE(sink.data().find("Content-Transfer-Encoding: quoted-printable\r\nX-Cddbd-Note: "), std::string::npos);
    EXPECT_NE(sink.data().find(std::string("send mail to ") + vlmapi::kSubmitContactAddress + "\r\n\r\n# xmcd"),
              std::string::npos);
    EXPECT_NE(sink.data().find("charset=utf-8\r\n"), std::string::npos);
    // Decoded, the body is the record itself (the text the HTTP submission posts).
    std::string message = sink.message();
    // The first empty line ends the headers. The + 4 below steps over the two CR LF pairs found
    // here.
    std::size_t bodyStart = message.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << c.name;
    // Compares with the file that the HTTP test uses for its posted body, so both transports must
    // carry the same record. This test just reads it; under VLM_WRITE_GOLDEN it is the HTTP test
    // that writes it.
    EXPECT_EQ(DecodeQuotedPrintable(message.substr(bodyStart + 4)), ReadGolden("submit_body.txt")) << c.name;
    EXPECT_NE(Transcript(disc.record).find(">| MAIL FROM:<user@example.org>\r\n"), std::string::npos);
    // rfind with position 0 can match at the start of the text and nowhere else, so this means
    // "starts with".
    EXPECT_EQ(Transcript(disc.record).rfind("Connecting to 127.0.0.1:", 0), 0u);
  }
}

TEST(CddbSubmitSmtp, EveryRefusedStepGivesItsCode) {
  struct Case {
    const char* name;
    vlmtest::SmtpStep step;
    vlmtest::SmtpAction action;
    plat::HRESULT expected;
  };
  using S = vlmtest::SmtpStep;
  using A = vlmtest::SmtpAction;
  // A refusal, a silence or a broken connection gives the code of the step it happened in. The
  // message itself has no code of its own and shares the one for DATA. A refused QUIT is no
  // failure, because the server has accepted the message by then.
  const Case cases[] = {
      {"greeting refused", S::Greeting, A::Refuse, vlmapi::VLM_E_SMTP_GREETING},
      {"HELO refused", S::Helo, A::Refuse, vlmapi::VLM_E_SMTP_HELO},
      {"MAIL FROM refused", S::MailFrom, A::Refuse, vlmapi::VLM_E_SMTP_MAIL_FROM},
      {"RCPT TO refused", S::RcptTo, A::Refuse, vlmapi::VLM_E_SMTP_RCPT_TO},
      {"DATA refused", S::Data, A::Refuse, vlmapi::VLM_E_SMTP_DATA},
      {"message refused", S::Message, A::Refuse, vlmapi::VLM_E_SMTP_DATA},
      {"QUIT refused still accepted", S::Quit, A::Refuse, 0},
      {"no greeting before the time-out", S::Greeting, A::Stall, vlmapi::VLM_E_SMTP_GREETING},
      {"no answer to HELO", S::Helo, A::Stall, vlmapi::VLM_E_SMTP_HELO},
      {"no answer to the message", S::Message, A::Stall, vlmapi::VLM_E_SMTP_DATA},
      {"closed at the greeting", S::Greeting, A::Close, vlmapi::VLM_E_SMTP_GREETING},
      {"closed after MAIL FROM", S::MailFrom, A::Close, vlmapi::VLM_E_SMTP_MAIL_FROM},
      {"reset after RCPT TO", S::RcptTo, A::Reset, vlmapi::VLM_E_SMTP_RCPT_TO},
      {"reset after the message", S::Message, A::Reset, vlmapi::VLM_E_SMTP_DATA},
  };
  for (const Case& c : cases) {
    vlmtest::SmtpSinkOptions options;
    options.faultStep = c.step;
    options.action = c.action;
    options.refuseCode = c.step == S::Data ? 554 : 550;
    // Twenty times the client's 400 ms below. The client must be the one that gives up, and a
    // stall as short as its time-out would not show which side ended the connection.
    options.stall = std::chrono::milliseconds(8000);
    vlmtest::SmtpSink sink(options);
    SubmittedDisc disc;
    disc.record.smtpPort = sink.port();
    disc.record.timeoutMs = 400;
    FreeTranscript free{&disc.record};
    RunWorker(vlmapi::SubmitXmcdBySmtp, &disc.record);
    EXPECT_EQ(disc.record.result, c.expected) << c.name << "\n" << Transcript(disc.record);
    // A failed dialogue must leave its transcript too, including one that broke off at the
    // greeting.
    EXPECT_NE(disc.record.transcript, nullptr) << c.name;
    // A silent server is left by the client's time-out, long before the sink would give up.
    if (c.action == A::Stall) {
      EXPECT_TRUE(sink.stalls().AwaitEndedByPeer()) << c.name << ": the client closed";
    }
  }
}

// A server that answers a byte at a time, each well inside the idle time-out, would hold the
// submission as long as it likes: the deadline ends it where its answer has come only in part.
TEST(CddbSubmitSmtp, AServerThatTricklesItsGreetingIsLeftAtTheDeadline) {
  using vlmtest::LineStep;
  // Whole, the dialogue would succeed: the client only fails by giving up.
  vlmtest::LineTestServer server({LineStep::Trickle("220 mail.test ready for a slow day\r\n", std::chrono::milliseconds(100)),
                                  LineStep::ExpectPrefix("HELO "), LineStep::Send("250 ok\r\n"),
                                  LineStep::ExpectPrefix("MAIL FROM:"), LineStep::Send("250 ok\r\n"),
                                  LineStep::ExpectPrefix("RCPT TO:"), LineStep::Send("250 ok\r\n"),
                                  LineStep::Expect("DATA"), LineStep::Send("354 go on\r\n"),
                                  LineStep::ReadUntil("."), LineStep::Send("250 taken\r\n"),
                                  LineStep::ReadLine(), LineStep::Send("221 bye\r\n")});
  SubmittedDisc disc;
  disc.record.smtpPort = server.port();
  // The greeting is 36 bytes at 100 ms each, about 3.6 seconds in all. No gap comes near the idle
  // time-out of 2000 ms, so that limit does not strike. The deadline of 600 ms passes after about
  // six bytes.
  disc.record.timeoutMs = 2000;
  disc.record.deadlineMs = 600;
  FreeTranscript free{&disc.record};
  RunWorker(vlmapi::SubmitXmcdBySmtp, &disc.record);
  EXPECT_EQ(disc.record.result, vlmapi::VLM_E_SMTP_GREETING) << Transcript(disc.record);
  EXPECT_TRUE(server.linesRead().empty()) << "nothing was sent after the greeting broke off";
}

TEST(CddbSubmitSmtp, NoServerIsAnUnexpectedFailure) {
  SubmittedDisc disc;
  // A port on which nothing listens, so the connection itself fails. That gives E_UNEXPECTED and
  // none of the codes for a step of the dialogue. The transcript still has its first line, so that
  // line is written even if no connection comes about.
  disc.record.smtpPort = vlmtest::UnusedLoopbackPort();
  FreeTranscript free{&disc.record};
  RunWorker(vlmapi::SubmitXmcdBySmtp, &disc.record);
  EXPECT_EQ(disc.record.result, plat::E_UNEXPECTED);
  EXPECT_NE(Transcript(disc.record).find("Connecting to 127.0.0.1:"), std::string::npos);
}

TEST(CddbSubmitSmtp, RefusedRecordsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(CddbSubmission&)> change;
    plat::HRESULT expected;
  };
  // These records must be refused before the sink sees a connection. The recipient and the mail
  // server are checked here because ValidateSubmission is also used for records without them in
  // mind. In the last case 0xE9 opens a three-byte UTF-8 sequence and nothing follows it.
  const Case cases[] = {
      {"a placeholder title", [](CddbSubmission& r) { r.trackTitles[0] = "Track 1"; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"a category not on the list", [](CddbSubmission& r) { r.category = "pop"; }, vlmapi::VLM_E_CDDB_CATEGORY},
      {"a recipient that adds a command", [](CddbSubmission& r) { r.smtpRecipient = "a@b.test>\r\nDATA"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"no recipient", [](CddbSubmission& r) { r.smtpRecipient = ""; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"a recipient with a quote", [](CddbSubmission& r) { r.smtpRecipient = "sub\"mit@x.test"; },
       vlmapi::VLM_E_SUBMIT_INVALID},
      {"no mail server", [](CddbSubmission& r) { r.smtpServer = nullptr; }, vlmapi::VLM_E_SUBMIT_INVALID},
      {"bytes that are not UTF-8", [](CddbSubmission& r) { r.title = "Caf\xE9"; }, vlmapi::VLM_E_SUBMIT_INVALID},
  };
  for (const Case& c : cases) {
    vlmtest::SmtpSink sink;
    SubmittedDisc disc;
    disc.record.smtpPort = sink.port();
    // Made with malloc because the transcript is released with free. The worker has to free it and
    // clear the pointer even when it refuses the record, so this test needs no FreeTranscript.
    disc.record.transcript = static_cast<char*>(std::malloc(8));  // an earlier run's, to be let go
    c.change(disc.record);
    RunWorker(vlmapi::SubmitXmcdBySmtp, &disc.record);
    EXPECT_EQ(disc.record.result, c.expected) << c.name;
    EXPECT_EQ(disc.record.transcript, nullptr) << c.name;
    EXPECT_EQ(sink.connections(), 0) << c.name;
  }
}

TEST(CddbSubmitSmtp, CancelledRecordIsLeftAlone) {
  vlmtest::SmtpSink sink;
  SubmittedDisc disc;
  disc.record.smtpPort = sink.port();
  // A value that no worker would set. If it is still there at the end, the worker did not write to
  // the record.
  disc.record.result = 12345;
  // Builds the block by hand, since RunWorker() leaves no moment between creating the block and
  // starting the worker in which the request could be cleared.
  vlmapi::WorkerSharedBlock* block = vlmapi::WorkerSharedBlock::Create(&disc.record, nullptr);
  block->AddRef();
  {
    // The request pointer is changed under the block's lock, and the inner scope gives the lock
    // back before the worker starts on this same thread. Holding it any longer could block the
    // worker.
    plat::CriticalSectionGuard guard(block->lock);
    block->request = nullptr;  // what a detaching Cancel does
  }
  vlmapi::SubmitXmcdBySmtp(block);
  block->Release();
  EXPECT_EQ(disc.record.result, 12345);
  EXPECT_EQ(disc.record.transcript, nullptr);
  EXPECT_EQ(sink.connections(), 0);
  // No block is left, so the worker dropped its own reference even though it found no request to
  // work on.
  EXPECT_EQ(vlmapi::WorkerSharedBlock::LiveCount(), 0);
}

// A window that keeps the status texts a worker sends it (the worker runs on this thread here, so
// each send is a direct call).
class StatusWindow : public plat::Window {
 public:
  static constexpr plat::UINT kStatusMessage = 0x8211;
  StatusWindow() {
    // Copies the text into a std::string during the call, so the worker's buffer need not outlive
    // the send. The handler is registered before Create(), and so is in place as soon as the
    // window exists.
    OnMessage(kStatusMessage, [this](plat::WPARAM, plat::LPARAM text) {
      texts.emplace_back(reinterpret_cast<const char*>(text));
      return plat::LRESULT{0};
    });
    Create();
  }
  // Destroys the window in the body of the destructor, while texts still exists. The handler holds
  // this and writes to that member, so the window must not outlast it.
  ~StatusWindow() override { DestroyWindow(); }
  std::vector<std::string> texts;
};

TEST(CddbSubmitStatus, WorkersReportEachStepReached) {
  // The expected texts below come from LoadString, so the language library has to be loaded before
  // the workers run.
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  using S = vlmtest::SmtpStep;
  struct Case {
    const char* name;
    bool http;
    S refused;
    std::vector<plat::UINT> expected;
  };
  // A text is sent once its step has been reached. With the recipient refused, the list stops
  // after the greeting step; with the message refused, it stops after the recipient step and lacks
  // "accepted". The HTTP worker reports one text.
  const Case cases[] = {
      {"mail accepted", false, S::None,
       {vlmapi::IDS_SUBMIT_SMTP_CONNECTING, vlmapi::IDS_SUBMIT_SMTP_HELLO_DONE, vlmapi::IDS_SUBMIT_SMTP_RECIPIENT_DONE,
        vlmapi::IDS_SUBMIT_SMTP_ACCEPTED}},
      {"recipient refused", false, S::RcptTo, {vlmapi::IDS_SUBMIT_SMTP_CONNECTING, vlmapi::IDS_SUBMIT_SMTP_HELLO_DONE}},
      {"message refused", false, S::Message,
       {vlmapi::IDS_SUBMIT_SMTP_CONNECTING, vlmapi::IDS_SUBMIT_SMTP_HELLO_DONE, vlmapi::IDS_SUBMIT_SMTP_RECIPIENT_DONE}},
      {"HTTP", true, S::None, {vlmapi::IDS_SUBMIT_HTTP_SENDING}},
  };
  for (const Case& c : cases) {
    vlmtest::SmtpSinkOptions options;
    options.faultStep = c.refused;
    vlmtest::SmtpSink sink(options);
    vlmtest::HttpTestServer server([](const vlmtest::HttpReceived&) { return vlmtest::HttpReply::Text("200 OK\n"); });
    // Kept in a variable of its own because the record stores just the pointer. A temporary string
    // would be gone before the worker reads it.
    std::string url = server.BaseUrl() + "/submit.cgi";
    StatusWindow window;
    SubmittedDisc disc;
    disc.record.smtpPort = sink.port();
    disc.record.submitUrl = url.c_str();
    disc.record.window = window.GetSafeHwnd();
    disc.record.statusMessage = StatusWindow::kStatusMessage;
    FreeTranscript free{&disc.record};
    // Both servers run in every case and the record carries both addresses. The choice of worker
    // alone decides which one is used.
    RunWorker(c.http ? vlmapi::SubmitXmcdByHttp : vlmapi::SubmitXmcdBySmtp, &disc.record);
    std::vector<std::string> expected;
    for (plat::UINT id : c.expected) expected.push_back(plat::LoadString(id));
    EXPECT_EQ(window.texts, expected) << c.name;
    EXPECT_EQ(disc.record.result, c.refused == S::None ? 0 : (c.refused == S::RcptTo ? vlmapi::VLM_E_SMTP_RCPT_TO
                                                                                       : vlmapi::VLM_E_SMTP_DATA))
        << c.name;
  }
}

// --- HTTP ----------------------------------------------------------------------------------------

TEST(CddbSubmitHttp, PostCarriesTheRecordAndItsHeaders) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  vlmtest::HttpTestServer server([](const vlmtest::HttpReceived&) { return vlmtest::HttpReply::Text("200 OK, submission received.\n"); });
  SubmittedDisc disc;
  std::string url = server.BaseUrl() + "/~cddb/submit.cgi";
  disc.record.submitUrl = url.c_str();
  FreeTranscript free{&disc.record};
  RunWorker(vlmapi::SubmitXmcdByHttp, &disc.record);
  EXPECT_EQ(disc.record.result, 0) << Transcript(disc.record);
  // Takes the list into a local variable, because r below refers to its first element.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const vlmtest::HttpReceived& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/~cddb/submit.cgi");
  // The body is the bare record, without quoted-printable and without doubled dots. The mail test
  // decodes its message and compares it with this same file.
  EXPECT_EQ(r.body, Golden("submit_body.txt", r.body));
  EXPECT_EQ(r.Header("Category"), "rock");
  EXPECT_EQ(r.Header("Discid"), "b70c2a0d");
  EXPECT_EQ(r.Header("User-Email"), "user@example.org");
  EXPECT_EQ(r.Header("Submit-mode"), "submit");
  EXPECT_EQ(r.Header("Charset"), "UTF-8");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=UTF-8") << "the body is xmcd text, not a form";
  EXPECT_EQ(r.head.find("form-urlencoded"), std::string::npos) << r.head;
  EXPECT_EQ(r.Header("X-Cddbd-Note"), std::string("submitted by Velmorin - send mail to ") + vlmapi::kSubmitContactAddress);
  EXPECT_EQ(r.Header("User-Agent"), "Velmorin " + VersionText());
  // The CR LF right after the host shows that this first line leaves out the port, while the mail
  // transcript has ":" and the port there.
  EXPECT_EQ(Transcript(disc.record).rfind("Connecting to 127.0.0.1\r\n", 0), 0u) << Transcript(disc.record);
  EXPECT_NE(Transcript(disc.record).find("<| 200 OK, submission received."), std::string::npos);
}

// A category typed with capitals is the listed one: it goes out in lower case on both transports.
TEST(CddbSubmit, ACapitalisedCategoryGoesOutInLowerCase) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  // Both spellings go through both transports, each with its own server and record, so nothing
  // carries over from one run to the next.
  for (const char* category : {"Rock", "ROCK"}) {
    vlmtest::SmtpSink sink;
    SubmittedDisc mail;
    mail.record.smtpPort = sink.port();
    mail.record.category = category;
    FreeTranscript freeMail{&mail.record};
    RunWorker(vlmapi::SubmitXmcdBySmtp, &mail.record);
    EXPECT_EQ(mail.record.result, 0) << category << "\n" << Transcript(mail.record);
    // The line ends on both sides make this match a complete header line, so a longer subject or
    // one with capitals would not do.
    EXPECT_NE(sink.message().find("\r\nSubject: cddb rock b70c2a0d\r\n"), std::string::npos) << sink.message();

    vlmtest::HttpTestServer server(
        [](const vlmtest::HttpReceived&) { return vlmtest::HttpReply::Text("200 OK, submission received.\n"); });
    SubmittedDisc post;
    const std::string url = server.BaseUrl() + "/~cddb/submit.cgi";
    post.record.submitUrl = url.c_str();
    post.record.category = category;
    FreeTranscript freePost{&post.record};
    RunWorker(vlmapi::SubmitXmcdByHttp, &post.record);
    EXPECT_EQ(post.record.result, 0) << category << "\n" << Transcript(post.record);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << category;
    EXPECT_EQ(requests[0].Header("Category"), "rock") << category;
  }
}

TEST(CddbSubmitHttp, ServerAnswersGiveTheirCodes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    plat::HRESULT expected;
  };
  // Two things must be right: the HTTP status and the number at the start of the body. The status
  // comes first, so a 404 fails although its body says "200 OK". Under status 200 the body's 500
  // and 501 have codes of their own. Any other answer here, including an empty one, is
  // VLM_E_CDDB_ANSWER.
  const Case cases[] = {
      {"accepted", 200, "200 OK\n", 0},
      {"500 in the body", 200, "500 Missing required header information.\n", vlmapi::VLM_E_SUBMIT_SERVER_500},
      {"501 in the body", 200, "501 Invalid header information.\n", vlmapi::VLM_E_SUBMIT_SERVER_501},
      {"another number", 200, "401 Permission denied.\n", vlmapi::VLM_E_CDDB_ANSWER},
      {"no number", 200, "<html>oops</html>", vlmapi::VLM_E_CDDB_ANSWER},
      {"an empty body", 200, "", vlmapi::VLM_E_CDDB_ANSWER},
      {"status 404", 404, "200 OK\n", vlmapi::VLM_E_SUBMIT_HTTP_STATUS},
      {"status 500", 500, "", vlmapi::VLM_E_SUBMIT_HTTP_STATUS},
  };
  for (const Case& c : cases) {
    // The handler uses the case by reference. That holds because the server is destroyed at the
    // end of the same round of the loop.
    vlmtest::HttpTestServer server([&](const vlmtest::HttpReceived&) {
      vlmtest::HttpReply reply = vlmtest::HttpReply::Text(c.body);
      reply.status = c.status;
      return reply;
    });
    SubmittedDisc disc;
    std::string url = server.BaseUrl() + "/submit.cgi";
    disc.record.submitUrl = url.c_str();
    FreeTranscript free{&disc.record};
    RunWorker(vlmapi::SubmitXmcdByHttp, &disc.record);
    EXPECT_EQ(disc.record.result, c.expected) << c.name << "\n" << Transcript(disc.record);
  }
}

TEST(CddbSubmitHttp, AServerThatTricklesItsAnswerIsLeftAtTheDeadline) {
  vlmtest::HttpTestServer server([](const vlmtest::HttpReceived&) {
    vlmtest::HttpReply reply = vlmtest::HttpReply::Text("200 OK, submission accepted after a long while\n");
    reply.fault = vlmtest::HttpFault::Slow;
    reply.slowDelay = std::chrono::milliseconds(100);
    return reply;
  });
  SubmittedDisc disc;
  const std::string url = server.BaseUrl() + "/submit.cgi";
  disc.record.submitUrl = url.c_str();
  // The time-out is longer than the deadline and far longer than the 100 ms delay, so the failure
  // expected below has to come from the 600 ms deadline.
  disc.record.timeoutMs = 2000;
  disc.record.deadlineMs = 600;
  FreeTranscript free{&disc.record};
  RunWorker(vlmapi::SubmitXmcdByHttp, &disc.record);
  EXPECT_EQ(disc.record.result, static_cast<plat::HRESULT>(plat::ERROR_INTERNET_TIMEOUT)) << Transcript(disc.record);
  // The server received the record before its answer dragged on. Sending it again after giving up
  // could submit the disc twice, so one request is the limit.
  EXPECT_EQ(server.requests().size(), 1u) << "the record went out once";
}

TEST(CddbSubmitHttp, AddressesThatCannotBeReachedFail) {
  struct Case {
    const char* name;
    std::string url;
    plat::HRESULT expected;  // 0: any failure of the transfer
  };
  // The first two addresses are refused with one exact code. For the third, the failure of the
  // connection depends on the platform, so the 0 here selects the looser check below instead of
  // meaning success.
  const Case cases[] = {
      {"not an http address", "ftp://cddb.test/submit.cgi", static_cast<plat::HRESULT>(0x800C0002)},
      {"no host", "http:///submit.cgi", static_cast<plat::HRESULT>(0x800C0002)},
      {"nothing listens", "http://127.0.0.1:" + std::to_string(vlmtest::UnusedLoopbackPort()) + "/submit.cgi", 0},
  };
  for (const Case& c : cases) {
    SubmittedDisc disc;
    disc.record.submitUrl = c.url.c_str();
    FreeTranscript free{&disc.record};
    RunWorker(vlmapi::SubmitXmcdByHttp, &disc.record);
    if (c.expected != 0) {
      EXPECT_EQ(disc.record.result, c.expected) << c.name;
    } else {
      EXPECT_NE(disc.record.result, 0) << c.name;
      // Keeps the upper 16 bits of the result and refuses 0x8111 there. Any other nonzero result
      // passes as a failure of the transfer.
      EXPECT_NE(static_cast<plat::DWORD>(disc.record.result) & 0xFFFF0000u, 0x81110000u) << c.name;
    }
  }
}

// --- Settings ------------------------------------------------------------------------------------

TEST(CddbSubmitSettings, MissingSettingsAreAskedForInWords) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  struct Case {
    const char* name;
    std::function<void(vlmapi::CddbSubmitSettings&)> change;
    plat::UINT expected;
  };
  // The settings start complete for HTTP, the default protocol, and each case takes something away
  // or switches to mail. Switching to mail leaves both server and recipient empty, and the server
  // is asked for first. The recipient is asked for once the server is set.
  const Case cases[] = {
      {"HTTP with the default address", [](vlmapi::CddbSubmitSettings&) {}, 0},
      {"no e-mail", [](vlmapi::CddbSubmitSettings& s) { s.email.clear(); }, vlmapi::IDS_SUBMIT_NEEDS_EMAIL},
      {"HTTP without an address", [](vlmapi::CddbSubmitSettings& s) { s.submitUrl.clear(); },
       vlmapi::IDS_SUBMIT_NEEDS_URL},
      {"mail without a server", [](vlmapi::CddbSubmitSettings& s) { s.protocol = vlmapi::kSubmitBySmtp; },
       vlmapi::IDS_SUBMIT_NEEDS_SMTP_SERVER},
      {"mail without a recipient",
       [](vlmapi::CddbSubmitSettings& s) {
         s.protocol = vlmapi::kSubmitBySmtp;
         s.smtpServer = "mail.example.org";
       },
       vlmapi::IDS_SUBMIT_NEEDS_RECIPIENT},
      {"mail with both",
       [](vlmapi::CddbSubmitSettings& s) {
         s.protocol = vlmapi::kSubmitBySmtp;
         s.smtpServer = "mail.example.org";
         s.smtpRecipient = "submit@example.org";
       },
       0},
  };
  for (const Case& c : cases) {
    vlmapi::CddbSubmitSettings settings;
    settings.email = "user@example.org";
    settings.submitUrl = vlmapi::kDefaultSubmitUrl;
    c.change(settings);
    plat::UINT id = vlmapi::MissingSubmitSetting(settings);
    EXPECT_EQ(id, c.expected) << c.name;
    if (id != 0) {
      // The message has to point the user to the settings, so the English text must contain that
      // word.
      EXPECT_NE(plat::LoadString(id).find("settings"), std::string::npos) << c.name << ": the English text";
    }
  }
  // Asks for each status text by its number, so an entry lacking in the language library shows up
  // here by number.
  for (plat::UINT id : {vlmapi::IDS_SUBMIT_SMTP_CONNECTING, vlmapi::IDS_SUBMIT_SMTP_HELLO_DONE,
                        vlmapi::IDS_SUBMIT_SMTP_RECIPIENT_DONE, vlmapi::IDS_SUBMIT_SMTP_ACCEPTED,
                        vlmapi::IDS_SUBMIT_HTTP_SENDING})
    EXPECT_FALSE(plat::LoadString(id).empty()) << "status text " << id;
}

// The settings as stored in a catalog, and their defaults in a new one.
class CddbSubmitSettingsCatalog : public apitest::CatalogTest {};

TEST_F(CddbSubmitSettingsCatalog, SettingsComeFromSectionInternet2) {
  auto db = NewCatalog();
  ASSERT_TRUE(db);
  vlmapi::CddbSubmitSettings loaded;
  {
    // The inner scope ends this settings record before the second one is opened on the same
    // catalog further down.
    vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
    vlmapi::LoadCddbSubmitSettings(&settings, &loaded);
  }
  EXPECT_EQ(loaded.protocol, vlmapi::kSubmitByHttp);
  EXPECT_TRUE(loaded.extendedFields);
  EXPECT_EQ(loaded.submitUrl, vlmapi::kDefaultSubmitUrl);
  EXPECT_EQ(loaded.smtpServer, "");
  EXPECT_EQ(loaded.smtpRecipient, "");
  EXPECT_EQ(loaded.smtpPort, 25);
  EXPECT_EQ(loaded.email, "");
  {
    vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
    // Each value stored here differs from the default checked above. Since loaded is used again, a
    // field that the second load skipped would keep its default and fail its check.
    // "enable_proto_5" is the key behind extendedFields, and 0 turns it off.
    settings.SetSettingInt("internet2", "submit_proto", vlmapi::kSubmitBySmtp);
    settings.SetSettingInt("internet2", "enable_proto_5", 0);
    settings.SetSettingString("internet2", "email_address", "me@example.org");
    settings.SetSettingString("internet2", "smtp_server", "mail.example.org");
    settings.SetSettingInt("internet2", "smtp_server_port", 587);
    settings.SetSettingString("internet2", "smtp_submit_address", "discs@example.org");
    settings.SetSettingString("internet2", "submit_url", "http://cddb.example.org/submit.cgi");
    vlmapi::LoadCddbSubmitSettings(&settings, &loaded);
  }
  EXPECT_EQ(loaded.protocol, vlmapi::kSubmitBySmtp);
  EXPECT_FALSE(loaded.extendedFields);
  EXPECT_EQ(loaded.email, "me@example.org");
  EXPECT_EQ(loaded.smtpServer, "mail.example.org");
  EXPECT_EQ(loaded.smtpPort, 587);
  EXPECT_EQ(loaded.smtpRecipient, "discs@example.org");
  EXPECT_EQ(loaded.submitUrl, "http://cddb.example.org/submit.cgi");
}

}  // namespace
