// The tray menu's layouts: the stored blob read from every wrong length and count and written back
// byte for byte, the layouts kept in the settings record per context, the entries a menu is built
// from (stored or default, with the English texts), the separator rule, the track-list window and
// the display options.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "player_fixture.h"
#include "player_ids.h"
#include "tray_menu_layout.h"
#include "vlmapi/settings_record.h"

namespace {

using player::TrayLayoutItem;
using player::TrayMenuEntry;
using Bytes = std::vector<std::uint8_t>;

// ---- Building blobs by hand ----------------------------------------------------------------------

void Put32(Bytes* b, std::uint32_t v) {
  // Least significant byte first, whatever the byte order of the machine running the test: the
  // default magic therefore starts a blob with 0x70, 0x43, 0x64, 0x4D, the same four bytes the
  // cases below spell out.
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutZeros(Bytes* b, std::size_t n) { b->insert(b->end(), n, 0); }

// 24 bytes: magic, count, then 16 reserved zeros. The count is written as given and never compared
// with the items added later, which lets a case claim more or fewer items than its blob holds.
Bytes Header(std::uint32_t count, std::uint32_t magic = player::kTrayLayoutMagic) {
  Bytes b;
  Put32(&b, magic);
  Put32(&b, count);
  PutZeros(&b, 16);
  return b;
}
// A separator is command 0 followed directly by the reserved bytes, with no GUID between them. It
// takes 20 bytes where a command takes 36, so the size of an item is known only once its command
// id has been read.
void PutSeparator(Bytes* b) {
  Put32(b, 0);
  PutZeros(b, 16);
}
void PutCommand(Bytes* b, std::uint32_t command) {
  Put32(b, command);
  PutZeros(b, 16);  // GUID_NULL
  PutZeros(b, 16);
}
// Takes the blob by value, so the caller's bytes stay whole. The drop must not exceed the size,
// because the unsigned subtraction would wrap to a huge length.
Bytes Cut(Bytes b, std::size_t drop) {
  b.resize(b.size() - drop);
  return b;
}
// The filler is not zero, so a reader that went on past the counted items would meet a strange
// command id and not something that looks like a separator.
Bytes Grow(Bytes b, std::size_t extra) {
  b.insert(b.end(), extra, 0xEE);
  return b;
}

// separator, 32018, 32022: 24 + 20 + 36 + 36 = 116 bytes.
Bytes ThreeItems(std::uint32_t count = 3) {
  // Only the header follows the argument; the body is the same three items each time.
  // ThreeItems(2) thus has one item too many, and ThreeItems(4) ends where a fourth item should
  // begin.
  Bytes b = Header(count);
  PutSeparator(&b);
  PutCommand(&b, 32018);
  PutCommand(&b, 32022);
  return b;
}

// Keeps the ids in their order and leaves the owners out, so a test that cares about an owner has
// to compare it separately.
std::vector<unsigned> Commands(const std::vector<TrayLayoutItem>& items) {
  std::vector<unsigned> out;
  for (const auto& i : items) out.push_back(i.command);
  return out;
}

// ---- Reading stored blobs ------------------------------------------------------------------------

struct BlobCase {
  const char* what;
  Bytes bytes;
  bool valid;
  std::vector<unsigned> commands;
};

// GoogleTest finds this by argument lookup and uses it to print a parameter, so a failing case
// shows its description and size in place of a raw dump of the struct.
void PrintTo(const BlobCase& c, std::ostream* os) { *os << c.what << " (" << c.bytes.size() << " bytes)"; }

class StoredLayoutReading : public ::testing::TestWithParam<BlobCase> {};

// A refused blob must leave the list empty. The entry put in beforehand proves it: were the list
// left alone, or filled with the items read before the fault, the comparison with the empty
// expectation would fail.
TEST_P(StoredLayoutReading, AcceptsOnlyBlobsWhoseItemsFitTheirBytes) {
  const BlobCase& c = GetParam();
  std::vector<TrayLayoutItem> items = {{32023, plat::GUID_NULL}};  // something to be cleared
  EXPECT_EQ(player::ParseTrayMenuLayout(c.bytes.data(), c.bytes.size(), &items), c.valid);
  EXPECT_EQ(Commands(items), c.commands);
}

// Swapping the outer and the inner pair turns the magic into 4D 64 43 70, the same number with its
// most significant byte first. Everything after it stays well formed, so the magic alone decides
// the refusal.
Bytes Reordered() {
  Bytes b = ThreeItems();
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  return b;
}

// Always 44 bytes, a header and one separator, whatever the count says. Only a count of 0 or 1 is
// covered by what follows the header.
Bytes CountButNoRoom(std::uint32_t count) {
  Bytes b = Header(count);
  PutSeparator(&b);
  return b;
}

// The cuts are taken from the 116 bytes of three items: dropping 24 removes the last reserved
// block and half the GUID, dropping 34 leaves two bytes of the last id. The large counts aim at
// size arithmetic. 0x0CCCCCCD items of 20 bytes make 2^32 + 4, which in 32 bits is 4 and would
// seem to fit the 20 bytes present; 2^31 items wrap to 0. A reader has to check each item against
// the bytes left, or multiply in a wider type.
INSTANTIATE_TEST_SUITE_P(
    EveryLength, StoredLayoutReading,
    ::testing::Values(
        BlobCase{"no bytes at all", {}, false, {}},
        BlobCase{"a 23-byte layout", Cut(Header(0), 1), false, {}},
        BlobCase{"only the magic", Bytes{0x70, 0x43, 0x64, 0x4D}, false, {}},
        BlobCase{"a header holding no item", Header(0), true, {}},
        BlobCase{"the magic bytes in another order", Reordered(), false, {}},
        BlobCase{"another magic", Header(0, 0x4D644371), false, {}},
        BlobCase{"three items exactly", ThreeItems(), true, {0, 32018, 32022}},
        BlobCase{"bytes after the last item are not read", Grow(ThreeItems(), 7), true, {0, 32018, 32022}},
        BlobCase{"a count below the items present reads only that many", ThreeItems(2), true, {0, 32018}},
        BlobCase{"the last item's reserved bytes one short", Cut(ThreeItems(), 1), false, {}},
        BlobCase{"the last item's GUID cut", Cut(ThreeItems(), 16 + 8), false, {}},
        BlobCase{"the last item's command id cut", Cut(ThreeItems(), 36 - 2), false, {}},
        BlobCase{"a count one above the items present", ThreeItems(4), false, {}},
        BlobCase{"a separator one byte short", Cut(CountButNoRoom(1), 1), false, {}},
        BlobCase{"a count of 2^31 over one item", CountButNoRoom(0x80000000u), false, {}},
        BlobCase{"a count of 2^32 - 1 over one item", CountButNoRoom(0xFFFFFFFFu), false, {}},
        BlobCase{"a count whose size wraps 32 bits", CountButNoRoom(0x0CCCCCCDu), false, {}}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in a parameter name and wants each
      // one unique. Two descriptions differing only in punctuation would end up with the same
      // name, so a new case needs wording of its own.
      std::string name;
      for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The suite has a name of its own because GoogleTest does not let a plain TEST share a suite with
// the fixture of the parameterised tests. The length of 200 is deliberately plausible: the null
// pointer has to be noticed before any byte is read.
TEST(StoredLayoutReading2, NullBytesAreNoLayout) {
  std::vector<TrayLayoutItem> items;
  EXPECT_FALSE(player::ParseTrayMenuLayout(nullptr, 200, &items));
  EXPECT_TRUE(items.empty());
}

// ---- Writing ------------------------------------------------------------------------------------------

TEST(StoredLayoutWriting, WritesMagicCountZerosAndItemsByteForByte) {
  // Nearly every byte of this GUID is different, so a field written in the wrong order or at the
  // wrong place changes the result.
  plat::GUID owner{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
  const std::vector<TrayLayoutItem> items = {{0, plat::GUID_NULL}, {32018, plat::GUID_NULL}, {5088, owner}};
  Bytes expected = {0x70, 0x43, 0x64, 0x4D, 3, 0, 0, 0};
  PutZeros(&expected, 16);
  PutSeparator(&expected);
  PutCommand(&expected, 32018);
  Put32(&expected, 5088);
  // The first three GUID fields are stored least significant byte first, so 0x11223344 becomes 44
  // 33 22 11, while the last eight bytes keep their order.
  for (std::uint8_t b : {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01})
    expected.push_back(b);
  PutZeros(&expected, 16);

  const Bytes written = player::SerializeTrayMenuLayout(items);
  EXPECT_EQ(written, expected);

  // The comparison above fixes the format and this one the round trip. The size is asserted before
  // items 1 and 2 are indexed, and their owners show that a null GUID and a real one both survive.
  std::vector<TrayLayoutItem> back;
  ASSERT_TRUE(player::ParseTrayMenuLayout(written.data(), written.size(), &back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(Commands(back), (std::vector<unsigned>{0, 32018, 5088}));
  EXPECT_EQ(back[1].owner, plat::GUID_NULL);
  EXPECT_EQ(back[2].owner, owner);
}

// The 24 bytes written here are the blob the reading cases accept as a valid layout with no item,
// so an emptied menu can be stored and told apart from a missing one.
TEST(StoredLayoutWriting, AnEmptyLayoutIsTheHeaderAlone) {
  const Bytes written = player::SerializeTrayMenuLayout({});
  EXPECT_EQ(written, Header(0));
}

// ---- The command table and the default layouts ----------------------------------------------------------

TEST(TrayCommands, EveryDefaultCommandIsOfferedInItsContext) {
  // The context number doubles as a bit position: context 0 is tested with mask 1, context 1 with
  // mask 2 and context 2 with mask 4. A command in a default layout must have the bit of that
  // context set.
  for (int context = 0; context < player::kTrayMenuContextCount; ++context) {
    SCOPED_TRACE(context);
    const auto layout = player::DefaultTrayLayout(context);
    ASSERT_FALSE(layout.empty());
    EXPECT_NE(layout.front(), 0u) << "a default starting with a separator";
    for (unsigned command : layout) {
      if (command == 0) continue;
      const player::TrayCommand* row = player::FindTrayCommand(command);
      // The extra commands are consulted only when the table has no row for the id, so a row in
      // the table wins. An id found in neither place fails the assertion before its mask is read.
      for (const player::TrayCommand& extra : player::ExtraTrayCommands)
        if (!row && extra.command == command) row = &extra;
      ASSERT_NE(row, nullptr) << command;
      EXPECT_TRUE(row->contextMask & (1u << context)) << command;
    }
  }
  // Contexts outside 0 to 2 give an empty layout on both sides of the range; they are not moved to
  // the nearest valid one.
  EXPECT_TRUE(player::DefaultTrayLayout(3).empty());
  EXPECT_TRUE(player::DefaultTrayLayout(-1).empty());
  // The collection page stands only in the audio disc's default: it is no row of the table but
  // an extra command of the audio disc's menu.
  EXPECT_EQ(player::FindTrayCommand(player::ID_SERVICE_PAGE), nullptr);
  // The exact count is fixed, so adding an extra command means changing this test too. Mask 1 is
  // the audio disc's bit alone.
  ASSERT_EQ(player::ExtraTrayCommands.size(), 1u);
  EXPECT_EQ(player::ExtraTrayCommands[0].command, player::ID_SERVICE_PAGE);
  EXPECT_EQ(player::ExtraTrayCommands[0].contextMask, 1u);
}

TEST(TrayCommands, TheTableNamesEachCommandOnceAndOffersItSomewhere) {
  // Each pair is compared once, the later row against the earlier. A repeated id would be
  // ambiguous, as a lookup by id hands back a single row. Masking with 7 keeps the bits of the
  // three contexts; a row with none of them could not be offered in any menu.
  for (std::size_t i = 0; i < player::TrayCommandTable.size(); ++i) {
    EXPECT_NE(player::TrayCommandTable[i].contextMask & 7u, 0u) << player::TrayCommandTable[i].command;
    for (std::size_t j = i + 1; j < player::TrayCommandTable.size(); ++j)
      EXPECT_NE(player::TrayCommandTable[i].command, player::TrayCommandTable[j].command);
  }
  EXPECT_EQ(player::FindTrayCommand(player::ID_CLOSE_DOOR)->contextMask, 4u);
  EXPECT_EQ(player::FindTrayCommand(player::ID_OPEN_DRIVE)->contextMask, 2u);
  EXPECT_EQ(player::FindTrayCommand(player::ID_STOP)->contextMask, 1u);
}

// A data track decides the context only while the player state is kNoDisc. Once a disc is stopped,
// playing or paused it counts as an audio disc, even with a data track on it.
struct ContextCase {
  const char* what;
  int state;
  bool dataTrack;
  player::TrayMenuContext context;
};

TEST(TrayCommands, TheContextFollowsTheDrive) {
  const ContextCase cases[] = {
      {"no disc", player::kNoDisc, false, player::kTrayContextNoDisc},
      {"a data disc", player::kNoDisc, true, player::kTrayContextData},
      {"an audio disc stopped", player::kStopped, false, player::kTrayContextAudio},
      {"an audio disc playing with a data track", player::kPlaying, true, player::kTrayContextAudio},
      {"an audio disc paused", player::kPaused, false, player::kTrayContextAudio},
  };
  for (const auto& c : cases) EXPECT_EQ(player::TrayMenuContextFor(c.state, c.dataTrack), c.context) << c.what;
}

// ---- The separator rule ---------------------------------------------------------------------------------

using Kind = player::TrayMenuPlan::Kind;
struct PlanRow {
  Kind kind;
  unsigned command;
};
// One planning case: the layout's ids, whether the track list would add anything to the menu, and
// the rows expected after the separators have been settled.
struct PlanCase {
  const char* what;
  std::vector<unsigned> layout;
  bool trackListHasEntries;
  std::vector<PlanRow> rows;
};

// Separators are judged by the rows that really appear and not by the layout. In 32023, 0, 32019,
// 0, 32022 an empty track list drops out, its two separators meet and one remains. In 32019, 0,
// 32023 the same drop would leave the separator in front, so it goes as well.
TEST(TrayMenuPlanning, SeparatorsNeverLeadNorDouble) {
  const PlanRow sep{Kind::kSeparator, 0};
  const PlanCase cases[] = {
      {"separator, stop, separator, separator, exit",
       {0, 32018, 0, 0, 32022}, true,
       {{Kind::kCommand, 32018}, sep, {Kind::kCommand, 32022}}},
      {"separators around a track list that adds nothing",
       {32023, 0, 32019, 0, 32022}, false,
       {{Kind::kCommand, 32023}, sep, {Kind::kCommand, 32022}}},
      {"separators around a track list with entries",
       {32023, 0, 32019, 0, 32022}, true,
       {{Kind::kCommand, 32023}, sep, {Kind::kTrackList, 32019}, sep, {Kind::kCommand, 32022}}},
      {"a leading track list that adds nothing",
       {32019, 0, 32023}, false,
       {{Kind::kCommand, 32023}}},
      {"only separators", {0, 0, 0}, true, {}},
      {"the expanding commands",
       {32008, 32017, 32164}, true,
       {{Kind::kDrives, 32008}, {Kind::kMixerPane, 32017}, {Kind::kSeekPane, 32164}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TrayMenuEntry> entries;
    // The texts are made up from the ids, such as t32018, so the planner is tested without string
    // resources and a text attached to the wrong row is noticed.
    for (unsigned command : c.layout) entries.push_back({command, command ? "t" + std::to_string(command) : ""});
    const auto plan = player::PlanTrayMenu(entries, c.trackListHasEntries);
    ASSERT_EQ(plan.rows().size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(plan.rows()[i].kind, c.rows[i].kind) << i;
      EXPECT_EQ(plan.rows()[i].command, c.rows[i].command) << i;
      // Separator rows are compared by kind and command only; their text is left open.
      if (c.rows[i].command) {
        EXPECT_EQ(plan.rows()[i].text, "t" + std::to_string(c.rows[i].command));
      }
    }
  }
}

// ---- The track list's window ---------------------------------------------------------------------------

struct WindowCase {
  const char* what;
  int maxShown, count, current;
  player::TrackListWindow window;
};

// The window is its first position, the number shown, and whether the order is longer than the
// room. For 20 positions and 8 shown, current 15 starts at 15 - 4 = 11. Current 19 would start at
// 15 but is held at 20 - 8 = 12 so that the window stays full, and current 2 would start at -2 and
// is held at 0. With no current track it starts at 0.
TEST(TrackListWindowing, CentresTheCurrentPositionWithinTheOrder) {
  const WindowCase cases[] = {
      {"20 positions, 8 shown, current 15", 8, 20, 15, {11, 8, true}},
      {"near the start", 8, 20, 2, {0, 8, true}},
      {"near the end", 8, 20, 19, {12, 8, true}},
      {"no current track", 8, 20, -1, {0, 8, true}},
      {"five tracks, room for eight", 8, 5, 3, {0, 5, false}},
      {"exactly as many as fit", 8, 8, 7, {0, 8, false}},
      {"one shown of three", 1, 3, 2, {2, 1, true}},
      {"ninety-nine tracks, current last", 99, 99, 98, {0, 99, false}},
      {"an empty order", 8, 0, -1, {0, 0, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(player::ComputeTrackListWindow(c.maxShown, c.count, c.current), c.window) << c.what;
}

// ---- Layouts in the settings record, with the English texts ----------------------------------------------

class StoredLayoutSettings : public playertest::PlayerTest {
 protected:
  vlmapi::CSettingsRecord& S() { return *player::Settings(); }

  // Writes straight to the record, under names such as MenuCtx_500_0, so that bytes
  // WriteTrayMenuLayout would not produce can be stored. The assertion only ends this helper:
  // after a failure the calling test runs on, though it is already marked as failed.
  void StoreRaw(int context, const Bytes& bytes) {
    ASSERT_EQ(S().SetSettingBinary("Layout", ("MenuCtx_500_" + std::to_string(context)).c_str(),
                                   static_cast<int>(bytes.size()), bytes.data()),
              plat::S_OK);
  }
  // The record hands over a buffer that the caller must release with free, so the bytes are copied
  // out first. If the call sets neither value, the null pointer and zero length give an empty
  // vector.
  Bytes ReadRaw(int context) {
    plat::UINT length = 0;
    void* bytes = nullptr;
    S().GetSettingBinary("Layout", ("MenuCtx_500_" + std::to_string(context)).c_str(), &length, &bytes);
    Bytes out(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + length);
    std::free(bytes);
    return out;
  }
  // Builds the expected menu from the default ids and the fixture's texts. Separators get an empty
  // text, which is also how TrayMenuEntries must return them for the comparison to hold.
  std::vector<TrayMenuEntry> DefaultWithTexts(int context) {
    std::vector<TrayMenuEntry> out;
    for (unsigned command : player::DefaultTrayLayout(context)) out.push_back({command, command ? Text(command) : ""});
    return out;
  }
};

TEST_F(StoredLayoutSettings, AWrittenLayoutReadsBackForItsOwnContextOnly) {
  const std::vector<TrayLayoutItem> audio = {{32018, plat::GUID_NULL}, {0, plat::GUID_NULL}, {32022, plat::GUID_NULL}};
  const std::vector<TrayLayoutItem> none = {{32004, plat::GUID_NULL}};
  ASSERT_EQ(player::WriteTrayMenuLayout(S(), 0, audio), plat::S_OK);
  ASSERT_EQ(player::WriteTrayMenuLayout(S(), 2, none), plat::S_OK);
  EXPECT_EQ(player::WriteTrayMenuLayout(S(), 3, none), plat::E_INVALIDARG);
  S().Close();  // committed and opened again

  // Comparing the raw bytes ties the stored value's name and format down; reading back through the
  // same code could not show an error made equally in both directions.
  EXPECT_EQ(ReadRaw(0), player::SerializeTrayMenuLayout(audio));
  std::vector<TrayLayoutItem> back;
  ASSERT_TRUE(player::ReadTrayMenuLayout(S(), 0, &back));
  EXPECT_EQ(Commands(back), (std::vector<unsigned>{32018, 0, 32022}));
  ASSERT_TRUE(player::ReadTrayMenuLayout(S(), 2, &back));
  EXPECT_EQ(Commands(back), (std::vector<unsigned>{32004}));
  // The list still holds 32004 from the read before, so finding it empty shows that a failed read
  // clears its output.
  EXPECT_FALSE(player::ReadTrayMenuLayout(S(), 1, &back)) << "nothing stored for data discs";
  EXPECT_TRUE(back.empty());
}

TEST_F(StoredLayoutSettings, AMissingOrDamagedLayoutGivesTheDefaultWithItsTexts) {
  // This runs before anything is stored, so each context takes the path for a missing value. The
  // damaged blobs come after it and replace each other in context 0.
  for (int context = 0; context < player::kTrayMenuContextCount; ++context)
    EXPECT_EQ(player::TrayMenuEntries(S(), context), DefaultWithTexts(context)) << "missing, context " << context;

  const Bytes damaged[] = {Cut(Header(0), 1), Reordered(), ThreeItems(4), CountButNoRoom(0xFFFFFFFFu)};
  for (const Bytes& bytes : damaged) {
    StoreRaw(0, bytes);
    EXPECT_EQ(player::TrayMenuEntries(S(), 0), DefaultWithTexts(0)) << bytes.size() << " bytes";
  }
  // The last damaged blob is still stored here, so these are the defaults reached through a
  // refusal. The numbers pin the audio disc's layout: 20 entries, eject first and a separator
  // fourth. Changing that default means changing them.
  const auto entries = player::TrayMenuEntries(S(), 0);
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries[0].command, player::ID_EJECT);
  EXPECT_FALSE(entries[0].text.empty());
  EXPECT_EQ(entries[3], (TrayMenuEntry{0, ""}));
}

// An item is dropped if it has an owner or if no text exists for its id. Here 32020 goes because
// of its foreign GUID and 31999 for want of a string, so seven stored items become five entries.
TEST_F(StoredLayoutSettings, AStoredLayoutKeepsOnlyItemsThatCanBeShown) {
  const plat::GUID foreign{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const unsigned noText = 31999;  // no string has this id
  ASSERT_EQ(player::WriteTrayMenuLayout(S(), 0,
                                        std::vector<TrayLayoutItem>{{0, plat::GUID_NULL},
                                                                    {32018, plat::GUID_NULL},
                                                                    {32020, foreign},
                                                                    {noText, plat::GUID_NULL},
                                                                    {0, plat::GUID_NULL},
                                                                    {0, plat::GUID_NULL},
                                                                    {32022, plat::GUID_NULL}}),
            plat::S_OK);
  // The separators around the dropped items are all still there, the leading one included. Tidying
  // them is left to PlanTrayMenu, which turns these five entries into three rows.
  const auto entries = player::TrayMenuEntries(S(), 0);
  const std::vector<TrayMenuEntry> expected = {
      {0, ""}, {32018, Text(32018)}, {0, ""}, {0, ""}, {32022, Text(32022)}};
  EXPECT_EQ(entries, expected);
  // As the menu shows it: the two commands with one separator between them.
  const auto plan = player::PlanTrayMenu(entries, true);
  ASSERT_EQ(plan.rows().size(), 3u);
  EXPECT_EQ(plan.rows()[0].command, 32018u);
  EXPECT_EQ(plan.rows()[1].kind, Kind::kSeparator);
  EXPECT_EQ(plan.rows()[2].command, 32022u);
}

// A valid layout without items is respected and does not fall back to the default; only a missing
// or damaged one does.
TEST_F(StoredLayoutSettings, AStoredLayoutWithNoItemGivesAnEmptyMenu) {
  ASSERT_EQ(player::WriteTrayMenuLayout(S(), 1, {}), plat::S_OK);
  EXPECT_TRUE(player::TrayMenuEntries(S(), 1).empty());
}

// The pause entry changes its text with the flag, taking string 5574 when it is set. The two
// strings must differ, or the checks before could pass without any switch having happened.
TEST_F(StoredLayoutSettings, PauseAndSkipEntriesSayWhatTheyWillDo) {
  const player::TrayStringLoader load = player::LoadTrayString;
  const TrayMenuEntry pause{32020, Text(32020)};
  EXPECT_EQ(player::TrayCommandText(pause, false, 15, load), Text(32020));
  EXPECT_EQ(player::TrayCommandText(pause, true, 15, load), Text(5574));
  EXPECT_NE(Text(5574), Text(32020));

  // The skip texts carry the number passed in, 15 or 30. That no percent sign is left shows the
  // placeholder was replaced and not merely followed by the number.
  const std::string forward = player::TrayCommandText({32005, Text(32005)}, false, 15, load);
  const std::string back = player::TrayCommandText({32006, Text(32006)}, true, 30, load);
  EXPECT_NE(forward.find("15"), std::string::npos) << forward;
  EXPECT_NE(back.find("30"), std::string::npos) << back;
  EXPECT_EQ(forward.find('%'), std::string::npos) << forward;
  EXPECT_NE(forward, back);
  // For a command with no special wording the entry's own text comes back unchanged, even with the
  // flag set.
  EXPECT_EQ(player::TrayCommandText({32018, "own"}, true, 15, load), "own");
}

TEST_F(StoredLayoutSettings, DisplayOptionsHaveTheirDefaultsAndBoldFollowsTheSwitch) {
  auto d = player::TrayMenuDisplay::Read(S());
  EXPECT_TRUE(d.boldDefaultCmds);
  EXPECT_TRUE(d.menuCredits);
  EXPECT_TRUE(d.menuCover);
  EXPECT_FALSE(d.menuSideBar);
  EXPECT_FALSE(d.showTracksOnSubmenu);
  EXPECT_EQ(d.numOfPopupTracks, 8);
  EXPECT_TRUE(d.IsDefaultCommand(32020));
  EXPECT_TRUE(d.IsDefaultCommand(32029));
  EXPECT_FALSE(d.IsDefaultCommand(32018));

  // Read returns a snapshot, so the record has to be read again after each change. With the switch
  // off no command tested counts as default, not even the newly chosen 32018; that choice is kept
  // and takes effect, in place of 32020, once the switch is on again.
  S().SetSettingInt("Display", "BoldDefaultCmds", 0);
  S().SetSettingInt("Display", "DefCmd1_500", 32018);
  S().SetSettingInt("Display", "NumOfPopupTracks", 12);
  d = player::TrayMenuDisplay::Read(S());
  EXPECT_FALSE(d.IsDefaultCommand(32018));
  EXPECT_FALSE(d.IsDefaultCommand(32029));
  EXPECT_EQ(d.numOfPopupTracks, 12);
  S().SetSettingInt("Display", "BoldDefaultCmds", 1);
  d = player::TrayMenuDisplay::Read(S());
  EXPECT_TRUE(d.IsDefaultCommand(32018));
  EXPECT_FALSE(d.IsDefaultCommand(32020));
}

}  // namespace
