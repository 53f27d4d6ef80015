// The track list's commands on a real album: a twelve-track album loaded from a catalog, edited
// with the commands a user runs (renamed, numbers removed, moved, grouped, sides, inserted,
// deleted, split), written back and read by another process from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edit_set_fixture.h"
#include "sheets/track_list_commands.h"
#include "sheets/track_list_record.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmtest/child_process.h"
#include "sheet_test_helpers.h"

using namespace vlmapi;

namespace {

constexpr plat::DWORD kCommandsRecordMediaAlbum = 0x4200;  // low byte 0: an album of a media folder

using sheettest::Hex;

class TrackListCommandsRecordTest : public editsettest::EditSetCatalogTest {
 protected:
  // "code:index" -> text, as another process reads the fields from the file.
  std::map<std::string, std::string> ReadInAnotherProcess(plat::DWORD id, const std::vector<std::string>& fields) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    for (const std::string& field : fields) args.push_back(Hex(id) + ":" + field);
    auto child = vlmtest::ChildProcess::SpawnRole("editset_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::map<std::string, std::string> values;
    std::stringstream out(child.output());
    for (std::string line; std::getline(out, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos || eq < 9) continue;
      values[line.substr(9, eq - 9)] = line.substr(eq + 1);
    }
    return values;
  }
};

using sheettest::Key;

TEST_F(TrackListCommandsRecordTest, ATwelveTrackAlbumEditedWithTheCommandsReadsBackInAnotherProcess) {
  const std::vector<std::string> stored = {
      "01. Mozart - ALLEGRO MOLTO", "02. Mozart - ANDANTE",     "03. Mozart - MENUETTO",
      "04. Mozart - ALLEGRO ASSAI", "05. Mozart - ALLEGRO",     "06. Mozart - ROMANZE",
      "07. Mozart - MENUETTO",      "08. Mozart - RONDO",       "09. Mozart - ALLEGRO",
      "10. Mozart - ANDANTE",       "11. Mozart - PRESTO",      "12. Mozart - AVE VERUM CORPUS",
  };
  StoreAlbum(kCommandsRecordMediaAlbum, [&](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "Wiener Philharmoniker");
    r.SetInt(kFieldTrackCount, 0, static_cast<int>(stored.size()));
    for (size_t i = 0; i < stored.size(); ++i) {
      r.SetText(kFieldTrackTitle, static_cast<int>(i) + 1, stored[i].c_str());
      r.SetInt(kFieldTrackTime, static_cast<int>(i) + 1, 4500 * static_cast<int>(i + 1));
    }
  });

  std::unique_ptr<CRecordRef> ref(OpenRef(kCommandsRecordMediaAlbum));
  LoadedTrackList loaded = LoadTrackList(*ref);
  TrackList& list = loaded.list;
  ASSERT_EQ(list.Count(), 12);
  TrackCommandContext context;
  context.editable = IsTrackListEditable(kCommandsRecordMediaAlbum);
  context.discArtist = loaded.disc.artist;
  auto select = [&](int track) {
    context.selectedRow = list.TrackToRow(track);
    return context;
  };

  EXPECT_TRUE(RemoveLeadingNumbers(list).modified);
  EXPECT_TRUE(SplitTitles(list).modified);  // " - ": "Mozart" becomes every track's artist
  EXPECT_TRUE(ChangeTitleCase(list, TitleCase::kSentence).modified);
  EXPECT_TRUE(RemoveCommonBeginning(list).modified == false);  // the works differ
  // The bonus track goes to the top, the last divertimento movement goes.
  EXPECT_TRUE(MoveTrackTo(list, select(11), 0).modified);
  EXPECT_TRUE(DeleteTrack(list, select(11)).modified);
  // One new track at the end, named by a paste after the last row (before there are groups: a
  // paste into a list with groups replaces it).
  context.selectedRow = list.RowCount() - 1;
  EXPECT_TRUE(PasteTitles(list, context, "Encore: Rondo alla turca\r\n").modified);
  ASSERT_EQ(list.Count(), 12);
  // Groups for the symphony and the serenade, a side for each.
  EXPECT_TRUE(BeginGroup(list, select(1), "Symphony No. 40").modified);
  EXPECT_TRUE(EndGroup(list, select(4)).modified);
  EXPECT_TRUE(BeginGroup(list, select(5), "Eine kleine Nachtmusik").modified);
  EXPECT_TRUE(EndGroup(list, select(8)).modified);
  EXPECT_TRUE(ToggleSideStart(list, select(5)).modified);
  EXPECT_TRUE(ToggleSideStart(list, select(9)).modified);

  CommitTrackList(ref->record.Get(), kCommandsRecordMediaAlbum, list, loaded.disc);
  ASSERT_EQ(ref->record->Save(), plat::S_OK);

  std::vector<std::string> fields{Key(kFieldTrackCount, 0)};
  for (int t = 1; t <= 12; ++t) {
    for (plat::DWORD code : {kFieldTrackTitle, kFieldArtist, kFieldTrackTime, kFieldSideStart, kFieldGroupState,
                             kFieldGroupTitle}) {
      fields.push_back(Key(code, t));
    }
  }
  const std::map<std::string, std::string> read = ReadInAnotherProcess(kCommandsRecordMediaAlbum, fields);
  EXPECT_EQ(read.at(Key(kFieldTrackCount, 0)), "12");
  struct Expected {
    const char* title;
    int oldTrack;  // 1-based, 0 for the new one
    int side;
    int group;
    const char* groupTitle;
  };
  const std::vector<Expected> expected = {
      {"Ave verum corpus", 12, 1, 0, ""},        {"Allegro molto", 1, 0, 3, "Symphony No. 40"},
      {"Andante", 2, 0, 1, ""},                  {"Menuetto", 3, 0, 1, ""},
      {"Allegro assai", 4, 0, 1, ""},            {"Allegro", 5, 1, 3, "Eine kleine Nachtmusik"},
      {"Romanze", 6, 0, 1, ""},                  {"Menuetto", 7, 0, 1, ""},
      {"Rondo", 8, 0, 1, ""},                    {"Allegro", 9, 1, 0, ""},
      {"Andante", 10, 0, 0, ""},                 {"Encore: Rondo alla turca", 0, 0, 0, ""},
  };
  for (int t = 1; t <= 12; ++t) {
    const Expected& e = expected[static_cast<size_t>(t) - 1];
    const std::string at = " (track " + std::to_string(t) + ")";
    EXPECT_EQ(read.at(Key(kFieldTrackTitle, t)), e.title) << at;
    // The new track follows the disc artist, so it stores none of its own.
    EXPECT_EQ(read.at(Key(kFieldArtist, t)), e.oldTrack ? "Mozart" : "") << at;
    EXPECT_EQ(read.at(Key(kFieldTrackTime, t)), std::to_string(4500 * e.oldTrack)) << at;
    EXPECT_EQ(read.at(Key(kFieldSideStart, t)), std::to_string(e.side)) << at;
    EXPECT_EQ(read.at(Key(kFieldGroupState, t)), std::to_string(e.group)) << at;
    if (e.group == kGroupBegins) {
      EXPECT_EQ(read.at(Key(kFieldGroupTitle, t)), e.groupTitle) << at;
    }
  }
}

}  // namespace
