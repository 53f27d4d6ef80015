// The album context over real catalogs: disc, volume and track tags, their scopes and nesting
// errors, pictures, ratings, credits, artists, media paths, and a hostile catalog whose texts must
// come out as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/field_codes.h"
#include "page_test_support.h"
#include "plat/com/variant.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "views/album_context.h"
#include "views/artist_context.h"
#include "views/field_values.h"
#include "views/link_builder.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using viewstest::Bytes;
using viewstest::English;
using viewstest::RecordWriter;
using viewstest::RenderPage;

// The three ids are consecutive, and VolumeNamesOfASetFollowTheFormat depends on it: id - kDiscA +
// 1 gives disc numbers 1, 2 and 3. Pages print an id as eight lower-case hex digits, so kDiscA
// shows as 0a1b2c03.
constexpr std::uint32_t kDiscA = 0x0A1B2C03;
constexpr std::uint32_t kDiscB = 0x0A1B2C04;
constexpr std::uint32_t kDiscC = 0x0A1B2C05;
constexpr std::uint32_t kFieldMembers = 0x3482B4AE;
constexpr std::uint32_t kFieldGuests = 0x56C84FD4;
constexpr std::uint32_t kFieldLyric = 0x05A39303;
constexpr std::uint32_t kFieldGroupState = 0x3E773B77;
constexpr std::uint32_t kFieldGroupTitle = 0x34983B77;

// A test writes its records through RecordWriter, calls Use to load them and hand them to album_,
// then compares what Render returns. Saving has to come before Use, because Use reads the records
// from the catalog; a record that is saved again needs another Use before the page can show the
// change.
class AlbumContextTest : public vlmtest::IsolatedTest {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a test does not start without
  // its language library.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = viewstest::NewPageCatalog(env_.path("music.tkb"));
  }
  // The records are released while db_ is still open. entries_ was built from their raw pointers,
  // so nothing may be rendered after this point.
  void TearDown() override {
    for (auto& record : records_) record.Reset();
  }

  // Points the context at the discs (opened here and kept open for the test).
  void Use(std::initializer_list<std::uint32_t> ids) {
    // The entries go first because they were built from raw pointers into the records that the
    // next line releases.
    entries_.clear();
    records_.clear();
    for (std::uint32_t id : ids) {
      records_.emplace_back();
      // ASSERT macros need a function that returns void, which is why Use reports a failed load
      // this way and not through a result. The id is printed in hex, as the constants above are
      // written.
      ASSERT_EQ(db_->LoadRecord(id, records_.back().ReleaseAndGetAddressOf()), plat::S_OK) << std::hex << id;
    }
    std::size_t i = 0;
    // The array is completed before its address is passed on, since a later push_back could move
    // it. It is a member, so it stays in place while album_ renders from it.
    for (std::uint32_t id : ids) entries_.push_back({records_[i++].Get(), id});
    album_.SetAlbum(db_.Get(), entries_.data(), int(entries_.size()));
  }
  std::string Render(const std::string& tpl) { return RenderPage(album_, tpl); }

  plat::ComPtr<CTKDatabase> db_;
  // Holds the references that keep the loaded discs alive; the entries are made from plain
  // pointers to the same objects.
  std::vector<plat::ComPtr<ICatalogRecord>> records_;
  std::vector<DiscEntry> entries_;
  viewstest::FakeLinkBuilder links_;
  // Declared after links_, so the builder it points to is constructed before it and destroyed
  // after it.
  CAlbumContext album_{&links_, nullptr, nullptr, plat::TRUE};
};

TEST_F(AlbumContextTest, DiscFieldsShowTheirPageTexts) {
  // Track lengths are given in CD frames, 75 to the second: 75 * 90 is 90 seconds, and two such
  // tracks make the 3:00 of albumtime. The price is a whole number of hundredths, so 1999 prints
  // as 19.99, and the two genre fields are joined with a semicolon.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA)
                .Text(kFieldTitle, 0, "Blue Train")
                .Text(kFieldArtist, 0, "Band")
                .Number(kFieldPrice, 0, 1999)
                .Text(kFieldGenre, 0, "Rock")
                .Text(kFieldGenre2, 0, "Blues")
                .Tracks({"One", "Two"}, 75 * 90)
                .Save(),
            plat::S_OK);
  // This disc has no artist text, just the various-artists number. The artist tag then prints text
  // 5383 of the language library.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB).Text(kFieldTitle, 0, "V").Number(kFieldVariousArtists, 0, 1).Save(),
            plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:title/>|<tkx:artist/>|<tkx:price/>|<tkx:genre/>|<tkx:albumtime/>|<tkx:format/>"),
            "Blue Train|Band|19.99|Rock; Blues|3:00|CD");
  Use({kDiscB});
  EXPECT_EQ(Render("<tkx:artist/>"), English(5383));
}

// An IF over a field is true exactly when the field shows something on the page: a text of
// control characters alone shows nothing, whatever the bytes around them.
TEST_F(AlbumContextTest, AFieldConditionHoldsWhenItsTextShows) {
  // Each text serves as title and as genre. The fourth byte string is written as two literals
  // because a hex escape takes every hex digit that follows: \x01a would be the single byte 0x1A
  // and not a control byte followed by a letter. A tab counts as shown, while 0x7F and the C1
  // controls do not.
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {
      {"Blue Train", "yes"},
      {"\x01\x02\x1b", "no"},
      {"\x01" "a", "yes"},
      {"\t", "yes"},
      {"\x7f", "no"},
      {"\xC2\x85\xC2\x9F", "no"},  // C1 controls in UTF-8
      {"\xC3\xA9", "yes"},           // a letter beyond ASCII
      {"\xE9", "yes"},                // a legacy byte
  };
  for (const auto& c : cases) {
    // Every case is saved under the same id, so the record has to be loaded again by Use before
    // its new title can be seen.
    ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, c.title).Text(kFieldGenre, 0, c.title).Save(),
              plat::S_OK);
    Use({kDiscA});
    // The result is kept and used as the yardstick for the two checks below: the genre condition
    // must agree with it, and the title tag itself must come out empty exactly when the condition
    // said no.
    const std::string shown = Render("<tkx:if(title)>yes<tkx:else>no</tkx:if>");
    EXPECT_EQ(shown, c.shown) << "title " << c.title;
    EXPECT_EQ(Render("<tkx:if(genre)>yes<tkx:else>no</tkx:if>"), shown) << "genre " << c.title;
    EXPECT_EQ(Render("<tkx:title/>").empty(), shown == "no") << c.title;
  }
}

TEST_F(AlbumContextTest, VolumesAndTracksWalkTheSetInOrder) {
  // Three tracks of 75 * 61 frames are 61 seconds each, 3:03 together. The second title is left
  // empty to reach the fallback, which prints the track number in two digits: Track 02.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Tracks({"a1", "", "a3"}, 75 * 61).Save(),
            plat::S_OK);
  // No length is given here, and the expected texts below show that the track then counts as 1:00.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB).Text(kFieldTitle, 0, "S").Tracks({"b1"}).Save(), plat::S_OK);
  Use({kDiscA, kDiscB});
  // Numbering starts again at 1 on the second disc, and each disc prints its own id.
  EXPECT_EQ(Render("<tkx:volume>[<tkx:cddbid/>:<tkx:track><tkx:tracknum/>=<tkx:tracktitle/> <tkx:tracktime/>;"
                   "</tkx:track>]</tkx:volume>"),
            "[0a1b2c03:1=a1 1:01;2=Track 02 1:01;3=a3 1:01;][0a1b2c04:1=b1 1:00;]");
  EXPECT_EQ(Render("<tkx:volume><tkx:volumetime/> </tkx:volume>"), "3:03 1:00 ");
  // The same tag gives two answers depending on its scope: 3:03 + 1:00 = 4:03 for the set here,
  // and the single disc's time once a volume block is open.
  EXPECT_EQ(Render("<tkx:albumtime/>"), "4:03") << "the whole set";
  EXPECT_EQ(Render("<tkx:volume><tkx:albumtime/> </tkx:volume>"), "3:03 1:00 ") << "inside a volume: that disc";
}

TEST_F(AlbumContextTest, TagsOutsideTheirScopeAndBadNestingFailTheRun) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Tracks({"a"}).Save(), plat::S_OK);
  Use({kDiscA});
  // The cases fall into three groups: blocks nested wrongly, tags asked for outside the block that
  // defines them, and arguments out of range or form. For covers, 0, 5000, trailing letters and a
  // second argument are refused. A rating's third argument may be SHORT but not long, and a fourth
  // argument is refused even when the third is valid.
  const struct {
    const char* what;
    const char* tpl;
    const char* message;
  } cases[] = {
      {"volume in volume", "<tkx:volume><tkx:volume>x</tkx:volume></tkx:volume>", "Invalid nesting (VOLUME inside VOLUME)"},
      {"track at set scope", "<tkx:track>x</tkx:track>", "Invalid nesting (TRACK outside VOLUME)"},
      {"track tag at set scope", "<tkx:tracktitle/>", "Unknown tag or section: 'tracktitle'"},
      {"volume tag at set scope", "<tkx:cddbid/>", "Unknown tag or section: 'cddbid'"},
      {"credit name outside its block", "<tkx:membername/>", "Unknown tag or section: 'membername'"},
      {"cover(0)", "<tkx:cover(0)/>", "Invalid COVER arguments"},
      {"cover(5000)", "<tkx:cover(5000)/>", "Invalid COVER arguments"},
      {"cover(12a)", "<tkx:cover(12a)/>", "Invalid COVER arguments"},
      {"cover(1,2)", "<tkx:cover(1,2)/>", "Invalid COVER arguments"},
      {"ratingcombo(a,b,long)", "<tkx:ratingcombo(a,b,long)/>", "Invalid RATINGCOMBO arguments"},
      {"ratingcombo with four", "<tkx:ratingcombo(a,b,short,d)/>", "Invalid RATINGCOMBO arguments"},
      {"trackratingcombo(a,b)", "<tkx:volume><tkx:track><tkx:trackratingcombo(a,b)/></tkx:track></tkx:volume>",
       "Invalid TRACKRATINGCOMBO arguments"},
  };
  for (const auto& c : cases) {
    Use({kDiscA});  // a failed run leaves its blocks open: every case starts afresh
    const std::string out = Render(c.tpl);
    // The first 16 characters are the word FAILED, a space, the eight digits of the error code and
    // the colon. The message is searched for separately, so the text around it may vary.
    EXPECT_EQ(out.substr(0, 16), "FAILED 81110011:") << c.what << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
  }
  Use({kDiscA});
  // An exception to the scope errors above: with a valid argument this tag yields nothing outside
  // a track, and the run continues to the full stop.
  EXPECT_EQ(Render("<tkx:trackratingcombo(#fff)/>."), ".") << "outside a track: empty";
}

TEST_F(AlbumContextTest, AVolumeBlockWithoutDiscsShowsNothing) {
  // A null array with a count of zero is a valid album. The volume body is skipped as a whole, so
  // the track block inside it is not reported as misplaced.
  album_.SetAlbum(db_.Get(), nullptr, 0);
  EXPECT_EQ(Render("a<tkx:volume>x<tkx:track>y</tkx:track></tkx:volume>b"), "ab");
}

// A block's else part stands in for what the block has none of: the discs of a set, the tracks
// of a disc.
TEST_F(AlbumContextTest, VolumeAndTrackBlocksShowTheirElsePartWhenEmpty) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Tracks({"a", "b"}).Save(), plat::S_OK);
  // Saved without any tracks, so that the track block of this disc has nothing to walk.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB).Text(kFieldTitle, 0, "E").Save(), plat::S_OK);
  // The first else belongs to the track block and the second to the volume block. Mixing them up
  // would print "no discs" inside the brackets or "no tracks" outside them.
  const std::string tpl =
      "<tkx:volume>[<tkx:track><tkx:tracktitle/>,<tkx:else>no tracks</tkx:track>]<tkx:else>no discs</tkx:volume>";
  Use({kDiscA});
  EXPECT_EQ(Render(tpl), "[a,b,]");
  Use({kDiscB});
  EXPECT_EQ(Render(tpl), "[no tracks]");
  // The track block decides anew for each disc: disc A lists its two tracks, and disc B, in the
  // same run, shows the else part.
  Use({kDiscA, kDiscB});
  EXPECT_EQ(Render(tpl), "[a,b,][no tracks]");
  album_.SetAlbum(db_.Get(), nullptr, 0);
  EXPECT_EQ(Render(tpl), "no discs");
}

TEST_F(AlbumContextTest, NestedTrackBlocksGiveTheOuterTrackBack) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Tracks({"a", "b"}).Save(), plat::S_OK);
  Use({kDiscA});
  // The inner block walks the whole disc again, which gives (ab) for both outer tracks. The title
  // after it is the real check: it prints the outer track once more, so the inner walk must
  // restore the position it started from. For the first track that reads a(ab)a.
  EXPECT_EQ(Render("<tkx:volume><tkx:track><tkx:tracktitle/>(<tkx:track><tkx:tracktitle/></tkx:track>)"
                   "<tkx:tracktitle/> </tkx:track></tkx:volume>"),
            "a(ab)a b(ab)b ");
}

TEST_F(AlbumContextTest, TrackNumbersNameTheDiscsInsideARecord) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, "S").Tracks({"1", "2", "3", "4", "5"});
  // In track fields index 0 stands for the disc and tracks count from 1, so discs start at tracks
  // 1 and 5. Tracks 1 to 4 become A1 to A4; track 5 is alone on its disc and prints as plain B.
  // The zero-based number ignores these starts and runs from 0 to 4 through the record.
  w.Number(kFieldTrackDiscStart, 1, 1).Number(kFieldTrackDiscStart, 5, 1);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:volume><tkx:track><tkx:tracknum/>,<tkx:tracknumz/> </tkx:track></tkx:volume>"),
            "A1,0 A2,1 A3,2 A4,3 B,4 ");
}

TEST_F(AlbumContextTest, VolumeNamesOfASetFollowTheFormat) {
  // The three records share a title and a total of 3 and differ in their number, which is 1 for
  // kDiscA, 2 for kDiscB and 3 for kDiscC.
  for (std::uint32_t id : {kDiscA, kDiscB, kDiscC}) {
    ASSERT_EQ(RecordWriter(db_.Get(), id)
                  .Text(kFieldTitle, 0, "Box")
                  .Number(kFieldTotalInSet, 0, 3)
                  .Number(kFieldNumInSet, 0, int(id - kDiscA + 1))
                  .Save(),
              plat::S_OK);
  }
  Use({kDiscA, kDiscB, kDiscC});
  // The expected names are built from the same language text the page uses, so the check holds
  // whatever wording text 5454 has.
  EXPECT_EQ(Render("<tkx:volume><tkx:volumename/>;</tkx:volume>"),
            plat::FormatPlaceholders(English(5454), "1") + ";" + plat::FormatPlaceholders(English(5454), "2") + ";" +
                plat::FormatPlaceholders(English(5454), "3") + ";");
  // The same id is saved again without total or number and is then shown alone, so the name
  // between the brackets must be empty.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "One").Save(), plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:volume>[<tkx:volumename/>]</tkx:volume>"), "[]") << "a set of one has no volume names";
}

TEST_F(AlbumContextTest, TrackArtistsAndCollaborations) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, "S").Text(kFieldArtist, 0, "Band").Tracks({"a", "b", "c", "d", "e"});
  const char* artists[] = {"Band", "Band feat. Guest", "Other", "Band with Strings", "Bandit"};
  // Index 0 holds the disc's artist, so the artist of array entry t goes to t + 1.
  for (int t = 0; t < 5; ++t) w.Text(kFieldArtist, t + 1, artists[t]);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  // trackartist is empty when it equals the disc's artist. trackartistcollab drops the disc's
  // artist from the front if more words follow: "Band feat. Guest" leaves "feat. Guest". A name
  // that merely begins with the same letters, as Bandit does, is kept whole, and so is a name that
  // matches completely.
  EXPECT_EQ(Render("<tkx:volume><tkx:track>[<tkx:trackartist/>|<tkx:trackartistcollab/>]</tkx:track></tkx:volume>"),
            "[|Band][Band feat. Guest|feat. Guest][Other|Other][Band with Strings|with Strings][Bandit|Bandit]");
}

TEST_F(AlbumContextTest, RatingStarsFollowTheRating) {
  // Ratings run to 100 over five stars, so a star is worth 20. A rating of 50 fills two stars,
  // uses its last 10 for a half star and leaves two empty.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Number(kFieldRating, 0, 50).Save(), plat::S_OK);
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB).Text(kFieldTitle, 0, "S").Save(), plat::S_OK);
  // Builds the expected markup of one star. The k-th star's id is the letter r, the prefix and k;
  // the suffix carries extra address parameters and is empty when no colour is given.
  auto star = [](const char* prefix, int k, const char* image, const char* suffix) {
    return plat::Format("<img class=\"rating\" id=\"r%s%d\" src=\"?res=%s%s\" width=\"15\" height=\"15\">", prefix, k,
                        image, suffix);
  };
  Use({kDiscA});
  // Without arguments the prefix is a, and the "not rated" marker is written but hidden because a
  // rating exists.
  EXPECT_EQ(Render("<tkx:ratingcombo/>"),
            star("a", 0, "fullstar", "") + star("a", 1, "fullstar", "") + star("a", 2, "halfstar", "") +
                star("a", 3, "nostar", "") + star("a", 4, "nostar", "") +
                "<span id=\"notrated\" style=\"visibility: hidden\">" + English(6154) + "</span>");
  // The arguments are colour, id prefix and SHORT. The # of the colour is percent-encoded, as it
  // would otherwise begin a fragment and cut off the address, and the joining ampersand is written
  // as an entity. SHORT leaves the marker out.
  EXPECT_EQ(Render("<tkx:ratingcombo(#FF0000,x,SHORT)/>"),
            star("x", 0, "fullstar", "&amp;bgcolor=%23FF0000") + star("x", 1, "fullstar", "&amp;bgcolor=%23FF0000") +
                star("x", 2, "halfstar", "&amp;bgcolor=%23FF0000") + star("x", 3, "nostar", "&amp;bgcolor=%23FF0000") +
                star("x", 4, "nostar", "&amp;bgcolor=%23FF0000"));
  // A quote in an argument is escaped to suit its place: as an entity in the id, and
  // percent-encoded in the address.
  const std::string odd = Render("<tkx:ratingcombo(#a\"b,x\"y)/>");
  EXPECT_NE(odd.find("id=\"rx&quot;y0\""), std::string::npos) << odd;
  EXPECT_NE(odd.find("bgcolor=%23a%22b"), std::string::npos) << odd;
  Use({kDiscB});
  // Without a rating the last star is empty and the marker carries no style attribute, so it is
  // visible.
  const std::string none = Render("<tkx:ratingcombo/>");
  EXPECT_NE(none.find(star("a", 4, "nostar", "")), std::string::npos);
  EXPECT_NE(none.find("<span id=\"notrated\">"), std::string::npos) << "no rating: the marker shows";
}

TEST_F(AlbumContextTest, ATrackPageAnswersTrackTagsWithoutBlocks) {
  RecordWriter w(db_.Get(), kDiscA);
  // The rating is stored at index 2, the second track, because track fields count from 1.
  w.Text(kFieldTitle, 0, "S").Tracks({"a", "b"}).Number(kFieldRating, 2, 100);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  // The track is given here counting from 0: 1 selects b, whose printed number is 2. No volume or
  // track block is then needed for the track tags to be answered.
  album_.SetTrackPage(1, true);
  const std::string out = Render("<tkx:tracktitle/>|<tkx:tracknum/>|<tkx:trackratingcombo/>");
  EXPECT_EQ(out.substr(0, 4), "b|2|");
  // A rating of 100 fills the fifth star, whose index is 4.
  EXPECT_NE(out.find("id=\"ra4\" src=\"?res=fullstar\""), std::string::npos) << out;
  EXPECT_NE(out.find("notrated"), std::string::npos) << "a single-track page shows the marker";
  Use({kDiscA});
  // In an ordinary walk the marker is left out, even for the first track, which has no rating.
  EXPECT_EQ(Render("<tkx:volume><tkx:track><tkx:trackratingcombo/></tkx:track></tkx:volume>").find("notrated"),
            std::string::npos);
}

TEST_F(AlbumContextTest, ArtistsAreJoinedByTheirWords) {
  // Entries are separated by a bar, and a tab within an entry separates the name from the words
  // that join it to the next. Without such words the names get commas and an ampersand before the
  // last. In the fourth case an empty entry and one with just a joining word are skipped; A and B
  // remain and are joined as a pair.
  const struct {
    const char* what;
    const char* joined;
    const char* expected;
  } cases[] = {
      {"no joining words", "A|B|C", "A, B &amp; C"},
      {"two", "A|B", "A &amp; B"},
      {"own words", "A\tand|B\t, with|C", "A and B, with C"},
      {"empty and tab entries skipped", "A||\tx|B", "A &amp; B"},
      {"escaped", "<i>A</i>\t&|B", "&lt;i&gt;A&lt;/i&gt; &amp; B"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Text(kFieldJoinedArtists, 0, c.joined).Save(),
              plat::S_OK);
    Use({kDiscA});
    EXPECT_EQ(Render("<tkx:artists><tkx:artist/><tkx:artistjoin/></tkx:artists>"), c.expected) << c.what;
  }
  // Saved without joined artists: the block falls back to the disc's artist as its single entry,
  // and the condition holds as well.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Text(kFieldArtist, 0, "Solo").Save(), plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:if(artists)><tkx:artists><tkx:artistlink><tkx:artist/></tkx:artistlink></tkx:artists>"
                   "</tkx:if>"),
            "<a href=\"artist\">Solo</a>");
  // The builder receives the plain name, not the markup written inside the link.
  EXPECT_EQ(links_.calls.back(), "ArtistLink Solo");
}

TEST_F(AlbumContextTest, CreditsGroupByNameAndRoleAndNameTheirTracks) {
  vlmimg::CCreditArray discOne(2);
  discOne[0].name = "Ann";
  discOne[0].customRole = "Voice";
  // Credit tracks count from 0, so these are a and b. A credit whose list stays empty, such as
  // Bob's, covers the whole disc.
  discOne[0].tracks = {0, 1};
  discOne[1].name = "Bob";
  discOne[1].customRole = "Drums";
  vlmimg::CCreditArray discTwo(1);
  // Same name and role as on the first disc, so both credits must come out as one entry for Ann
  // that names both discs.
  discTwo[0].name = "Ann";
  discTwo[0].customRole = "Voice";
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA)
                .Text(kFieldTitle, 0, "Set")
                .Number(kFieldTotalInSet, 0, 2)
                .Tracks({"a", "b", "c"})
                .Credits(kFieldMembers, discOne)
                .Save(),
            plat::S_OK);
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB)
                .Text(kFieldTitle, 0, "Set")
                .Number(kFieldTotalInSet, 0, 2)
                .Number(kFieldNumInSet, 0, 2)
                .Tracks({"d", "e"})
                .Credits(kFieldMembers, discTwo)
                .Save(),
            plat::S_OK);
  Use({kDiscA, kDiscB});
  const std::string disc1 = plat::FormatPlaceholders(English(5454), "1");
  const std::string disc2 = plat::FormatPlaceholders(English(5454), "2");
  // Ann: two tracks of disc 1 and the whole of disc 2; Bob: the whole of disc 1 only.
  const std::string out = Render("<tkx:member><tkx:membername/>/<tkx:memberrole/>/<tkx:membertracks/>;</tkx:member>");
  // The ten characters are "Ann/Voice/" and the final one is the colon that introduces track
  // details after the disc's name.
  EXPECT_EQ(out.substr(0, 10 + disc1.size() + 1), "Ann/Voice/" + disc1 + ":") << out;
  EXPECT_NE(out.find(" / " + disc2 + ":"), std::string::npos) << out;
  // Bob is credited for the whole of disc 1 and nothing else, so the disc's name stands without a
  // colon or track details.
  EXPECT_TRUE(out.ends_with(";Bob/Drums/" + disc1 + ";")) << out;
  // No guest credits were saved, so both the condition and the block write nothing and the full
  // stop remains.
  EXPECT_EQ(Render("<tkx:if(guest)>g</tkx:if><tkx:guest>x</tkx:guest>."), ".");
  // Inside a track the same block lists those credited on that track: Ann's credit stops after b,
  // which leaves Bob alone on c, and her whole-disc credit covers d and e.
  EXPECT_EQ(Render("<tkx:volume><tkx:track><tkx:tracktitle/>:<tkx:member><tkx:membername/>,</tkx:member> "
                   "</tkx:track></tkx:volume>"),
            "a:Ann,Bob, b:Ann,Bob, c:Bob, d:Ann, e:Ann, ");
}

TEST_F(AlbumContextTest, ABandWithoutMemberCreditsListsItsLineup) {
  // The artist entry and the record with its lineup share one id. The album below gives its artist
  // as the text Band and has no member credits of its own, so the member block must get its names
  // from that lineup.
  viewstest::AddArtist(db_.Get(), 0x1234564, {{u"Band", 3}});
  ASSERT_EQ(RecordWriter(db_.Get(), 0x1234564)
                .Text(kFieldArtist, 0, "Band")
                .Lineup(kFieldLineup, {{"Ann", "Voice", "1990-"}, {"Bob", "Drums", ""}})
                .Save(),
            plat::S_OK);
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Text(kFieldArtist, 0, "Band").Save(), plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:member><tkx:membername/>=<tkx:memberrole/>;</tkx:member>"), "Ann=Voice;Bob=Drums;");
}

TEST_F(AlbumContextTest, LyricsAndTrackGroups) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, "S").Tracks({"a", "b", "c", "d"});
  // The blanks and line break around the lyric are there to be trimmed: the page shows "la la".
  w.Text(kFieldLyric, 1, "  la la\n").Number(kFieldInstrumental, 2, 1);
  // The group title is stored on the second track alone, yet the third must show it too, because
  // the group is carried forward until the track that ends it.
  w.Number(kFieldGroupState, 2, 3).Text(kFieldGroupTitle, 2, "Suite").Number(kFieldGroupState, 3, 1);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  // Each group flag prints 1 or nothing. Tracks b and c print two of the three, for being in the
  // group and for beginning or ending it; a and d print none. An instrumental track shows text
  // 5588 in place of lyrics, and c and d, which have neither, show text 5589.
  EXPECT_EQ(Render("<tkx:volume><tkx:track>[<tkx:lyrics/>|<tkx:trackgrouptitle/>|<tkx:trackisingroup/>"
                   "<tkx:trackbeginsgroup/><tkx:trackendsgroup/>]</tkx:track></tkx:volume>"),
            "[la la||]" "[" + English(5588) + "|Suite|11]" "[" + English(5589) + "|Suite|11]" "[" + English(5589) + "||]");
}

TEST_F(AlbumContextTest, MediaPathsAreRelativeToTheExportsMediaFolder) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, "S").Tracks({"a"}).Text(kFieldTrackFileName, 1, "a b.mp3");
  w.Text(kFieldPath, 0, "C:\\Music\\X");
  ASSERT_EQ(w.Save(), plat::S_OK);
  const std::string tpl = "<tkx:volume><tkx:track>[<tkx:mediafilepath/>|<tkx:mediafilepathu/>|<tkx:mediafiledir/>]"
                          "</tkx:track></tkx:volume>";
  // Without a media folder the full path is printed. Inside the folder its part is cut off
  // together with the separator, so C:\Music\X\a b.mp3 becomes X\a b.mp3. A file outside the
  // folder gives three empty texts. The second tag differs from the first by its forward slashes.
  const struct {
    const char* what;
    const char* base;
    const char* expected;
  } cases[] = {
      {"no media folder", "", "[C:\\Music\\X\\a b.mp3|C:/Music/X/a b.mp3|C:\\Music\\X]"},
      {"inside the media folder", "C:\\Music", "[X\\a b.mp3|X/a b.mp3|X]"},
      {"outside the media folder", "D:\\Other\\", "[||]"},
  };
  for (const auto& c : cases) {
    PageExportOptions options;
    options.mediaBase = c.base;
    // The options are given at construction, so each case needs a context of its own. It borrows
    // the entries that Use prepares and is destroyed before the options it points to.
    CAlbumContext album(&links_, &options, nullptr, plat::TRUE);
    Use({kDiscA});
    album.SetAlbum(db_.Get(), entries_.data(), 1);
    EXPECT_EQ(RenderPage(album, tpl), c.expected) << c.what;
  }
}

TEST_F(AlbumContextTest, CoversAreSizedToFitAndComeFromTheLinkBuilder) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Picture(u"cover", viewstest::MakeJpeg(400, 200)).Save(),
            plat::S_OK);
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscB).Text(kFieldTitle, 0, "S").Save(), plat::S_OK);
  Use({kDiscA});
  // The default box is 170, and the 400 x 200 picture keeps its 2:1 shape: 170 x 85.
  EXPECT_EQ(Render("<tkx:cover/>"), "<img src=\"cover:0a1b2c03\" width=170 height=85>");
  EXPECT_EQ(links_.calls.back(), "CoverImage 170x85 natural=0");
  // A box larger than the picture does not enlarge it: cover(500) gives 400 x 200 and marks it as
  // natural size. A request for 8 is answered with 16 x 8.
  Render("<tkx:thumbnail/><tkx:cover(500)/><tkx:cover(8)/>");
  // The builder's list grows over the whole test, so the call made by the first cover is still at
  // its head.
  EXPECT_EQ(links_.calls, (std::vector<std::string>{"CoverImage 170x85 natural=0", "CoverImage 64x32 natural=0",
                                                    "CoverImage 400x200 natural=1", "CoverImage 16x8 natural=0"}));
  EXPECT_EQ(Render("<tkx:if(cover)>yes</tkx:if>"), "yes");
  Use({kDiscB});
  EXPECT_EQ(Render("[<tkx:cover/>]<tkx:if(cover)>yes</tkx:if>"), "[]");
}

// The cover and thumbnail conditions hold, and the tags write their markup, only for a picture the
// picture address would send; for anything it refuses the theme shows its own "no cover" where it
// asks, and a tag without a condition (the start page's album index) writes nothing: never a
// broken image.
TEST_F(AlbumContextTest, TheCoverConditionsHoldOnlyForAPictureTheAddressWouldSend) {
  const Bytes jpeg = viewstest::MakeJpeg(40, 30);
  const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  const std::string shownJpeg = "yes|yes|<img src=\"cover:0a1b2c03\" width=40 height=30>";
  // The expected text joins three answers: the cover condition, the thumbnail condition and the
  // thumbnail's markup. For refused bytes the last part is empty. The valid JPEG of 40 x 30 fits
  // the thumbnail box already and keeps its size.
  struct Case {
    const char* what;
    Bytes stored;
    std::string shown;
  } cases[] = {
      {"a JPEG", jpeg, shownJpeg},
      {"an SVG", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>"), "no|no|"},
      {"a page", bytesOf("<html><body>no picture</body></html>"), "no|no|"},
      {"the first bytes of a JPEG", Bytes(jpeg.begin(), jpeg.begin() + 40), "no|no|"},
      {"a PNG signature and nothing else", bytesOf(std::string("\x89PNG\r\n\x1A\n", 8) + "no picture"), "no|no|"},
      {"the letters BM and nothing else", bytesOf("BM not a bitmap"), "no|no|"},
      {"a PNG of 20000 x 20000", viewstest::PngOfTwoRows(20000, 20000), "no|no|"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Picture(u"cover", c.stored).Save(), plat::S_OK)
        << c.what;
    Use({kDiscA});
    EXPECT_EQ(Render("<tkx:if(cover)>yes<tkx:else>no</tkx:if>|<tkx:if(thumbnail)>yes<tkx:else>no</tkx:if>|"
                     "<tkx:thumbnail/>"),
              c.shown)
        << c.what;
  }
}

TEST_F(AlbumContextTest, AnExportsViewOptionsSizeTheCovers) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Picture(u"cover", viewstest::MakeJpeg(400, 200)).Save(),
            plat::S_OK);
  vlmimg::StyleModelPtr model(CreateViewStyleDefaults());
  auto variable = [&](const char* name) { return vlmimg::FindStyleVariable(name, int(std::strlen(name)), model.get()); };
  // The options replace the default boxes: 100 gives 100 x 50, and 20 gives 20 x 10 for the 400 x
  // 200 picture.
  variable("v4_coversize")->value = 100;
  variable("v4_thumbsize")->value = 20;
  PageExportOptions options;
  // A plain pointer: model keeps ownership and must outlive the context that reads through it.
  options.styleModel = model.get();
  CAlbumContext exported(&links_, &options, nullptr, plat::TRUE);
  Use({kDiscA});
  exported.SetAlbum(db_.Get(), entries_.data(), 1);
  RenderPage(exported, "<tkx:cover/><tkx:thumbnail/>");
  // Changed after the context was built, and the next page already follows it, so the option is
  // read at render time. It overrides the size of 100 and yields the natural 400 x 200.
  variable("v4_realsizecover")->value = 1;
  RenderPage(exported, "<tkx:cover/>");
  EXPECT_EQ(links_.calls, (std::vector<std::string>{"CoverImage 100x50 natural=0", "CoverImage 20x10 natural=0",
                                                    "CoverImage 400x200 natural=1"}));
}

TEST_F(AlbumContextTest, LinkTagsAskTheBuilderWithTheirScope) {
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Text(kFieldComposer, 0, "Bach").Tracks({"a"}).Save(),
            plat::S_OK);
  Use({kDiscA});
  // The media links carry the scope they were asked in: -1:-1 at set level, 0:0 for the first
  // track of the first disc. The last number tells playing from queueing, 188 and 189.
  EXPECT_EQ(Render("<tkx:albumpagelink>A</tkx:albumpagelink><tkx:medialink>P</tkx:medialink>"
                   "<tkx:volume><tkx:track><tkx:tracklink>T</tkx:tracklink><tkx:queuemedialink>Q</tkx:queuemedialink>"
                   "</tkx:track></tkx:volume><tkx:composerinfolink>C</tkx:composerinfolink>"
                   "<tkx:albumanchorlink>N</tkx:albumanchorlink><tkx:albumanchor/>"),
            "<a href=\"album:0a1b2c03\">A</a><a href=\"media:-1:-1:188\">P</a><a href=\"track:0:0\">T</a>"
            "<a href=\"media:0:0:189\">Q</a><a href=\"info\">C</a><a href=\"#0a1b2c03\">N</a>"
            "<a name=\"0a1b2c03\"></a>");
  // Two anchor tags follow the composer link, yet its call is still the last one recorded: the
  // anchors are written without a recorded call to the builder.
  EXPECT_EQ(links_.calls.back(), "ComposerInfoLink Bach");
  links_.answer = plat::FALSE;
  EXPECT_EQ(Render("<tkx:coverlink>C</tkx:coverlink>."), ".") << "no link: no body, no closing markup";
  const std::string out = Render("<tkx:grouppagelink>G</tkx:grouppagelink>");
  EXPECT_NE(out.find("Unknown tag or section: 'grouppagelink'"), std::string::npos) << "no group: not answered";
}

TEST_F(AlbumContextTest, SizesAreSummedIn64Bits) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, "S").Tracks({"a", "b", "c"});
  // The sum of 4,003,500,000 is beyond the signed 32-bit limit of 2,147,483,647 and would turn
  // negative there. Kilobytes are cut, not rounded: 4003500000 / 1024 is 3909667.97 and prints as
  // 3909667. Megabytes keep one decimal, so 3,500,000 bytes show as 3.3.
  w.Number(kFieldTrackSize, 1, 3'500'000).Number(kFieldTrackSize, 2, 2'000'000'000).Number(kFieldTrackSize, 3, 2'000'000'000);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  EXPECT_EQ(Render("<tkx:albumsize/>|<tkx:albumsizekb/>|<tkx:albumsizemb/>|<tkx:volume><tkx:track>"
                   "<tkx:tracksizekb/>/<tkx:tracksizemb/>;</tkx:track></tkx:volume>"),
            "4003500000|3909667|3818.0|3417/3.3;1953125/1907.3;1953125/1907.3;");
}

TEST_F(AlbumContextTest, AnOverlongTrackCountStopsAtTheLargestDisc) {
  // The record claims over two thousand million tracks and stores none of them. The walk must stop
  // at 1024, which the page shows as 1024 dots.
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "S").Number(kFieldTrackCount, 0, 0x7FFFFFFF).Save(),
            plat::S_OK);
  Use({kDiscA});
  const std::string out = Render("<tkx:volume><tkx:track>.</tkx:track></tkx:volume>");
  EXPECT_EQ(out, std::string(1024, '.'));
}

// Texts that try to become markup, break attributes, or carry bytes a page cannot show.
class HostileAlbumTest : public AlbumContextTest {
 protected:
  static inline const std::string kScript = "<script>alert(1)</script>";
  static inline const std::string kQuotes = "\"'><img src=x onerror=alert(2)>";
};

TEST_F(HostileAlbumTest, RecordTextsComeOutAsText) {
  const std::string longTitle(10000, 'T');
  RecordWriter w(db_.Get(), kDiscA);
  // The same texts go into fields that take different routes to the page: plain fields, joining
  // words, track titles and artists, lyrics, paths and file names, and a credit's name and role.
  w.Text(kFieldTitle, 0, kScript + longTitle)
      .Text(kFieldArtist, 0, kQuotes)
      .Text(kFieldComment, 0, "bell\x07 nul-free \x1b[31m esc")
      .Text(kFieldGenre, 0, "javascript:alert(3)")
      .Text(kFieldPath, 0, "/music/<b>")
      .Text(kFieldJoinedArtists, 0, kScript + "\t" + kQuotes + "|" + kQuotes)
      .Tracks({kScript, kQuotes})
      .Text(kFieldTrackFileName, 1, "<x>.mp3")
      .Text(kFieldArtist, 1, kQuotes + " feat. " + kScript)
      .Text(kFieldLyric, 2, kScript);
  vlmimg::CCreditArray credits(1);
  credits[0].name = kScript;
  credits[0].customRole = kQuotes;
  w.Credits(kFieldGuests, credits);
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  // The title is placed both in an attribute and in the text, since a quote matters in the first
  // and an angle bracket in the second.
  const std::string out = Render(
      "<p title=\"<tkx:title/>\"><tkx:title/></p><tkx:artist/><tkx:comment/><tkx:genre/>"
      "<tkx:artists><tkx:artist/><tkx:artistjoin/></tkx:artists>"
      "<tkx:guest><tkx:guestname/><tkx:guestrole/></tkx:guest>"
      "<tkx:volume><tkx:mediafiledir/><tkx:track><tkx:tracktitle/><tkx:trackartist/><tkx:trackartistcollab/>"
      "<tkx:lyrics/><tkx:mediafilepath/><tkx:mediafilename/></tkx:track></tkx:volume>");
  // Just the raw openings of elements are searched for; words such as onerror may stay on the page
  // as escaped text.
  EXPECT_EQ(out.find("<script"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(out.find("<img"), std::string::npos);
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  EXPECT_EQ(out.find("<x>"), std::string::npos);
  // The 7 skips title=" itself. The next raw quote must be the one that closes the attribute, the
  // first followed by an angle bracket; a raw quote leaking from the value would be found earlier.
  EXPECT_EQ(out.find('"', out.find("title=\"") + 7), out.find("\">")) << "the attribute is not broken";
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find(longTitle), std::string::npos) << "long texts are kept whole";
  EXPECT_NE(out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST_F(HostileAlbumTest, LinksOfTheLivePagesCarryHostileNamesAsData) {
  RecordWriter w(db_.Get(), kDiscA);
  w.Text(kFieldTitle, 0, kScript)
      .Text(kFieldArtist, 0, kQuotes)
      .Text(kFieldComposer, 0, "');alert(4);('")
      .Text(kFieldPath, 0, "/music/\"><script>/")
      .Tracks({kScript})
      .Text(kFieldTrackFileName, 1, "\" onmouseover=\"alert(5).mp3")
      .Picture(u"cover", viewstest::MakeJpeg(32, 32));
  ASSERT_EQ(w.Save(), plat::S_OK);
  Use({kDiscA});
  // The real builder of the live pages takes the place of the recording one, so the addresses
  // themselves are under test.
  CBrowseLinkBuilder browse(db_.Get(), nullptr, nullptr);
  CAlbumContext album(&browse, nullptr, nullptr, plat::TRUE);
  album.SetAlbum(db_.Get(), entries_.data(), 1);
  const std::string out = RenderPage(
      album, "<tkx:artistlink>a</tkx:artistlink><tkx:artistinfolink>i</tkx:artistinfolink>"
             "<tkx:composerlink>c</tkx:composerlink><tkx:albumpagelink>p</tkx:albumpagelink><tkx:cover/>"
             "<tkx:medialink>m</tkx:medialink><tkx:volume><tkx:track><tkx:mediafilelink>f</tkx:mediafilelink>"
             "<tkx:tracklink>t</tkx:tracklink><tkx:queuemedialink>q</tkx:queuemedialink></tkx:track></tkx:volume>");
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  // Checked in raw form because entities would not be enough inside a script string: the browser
  // decodes them in the attribute before the script is read.
  EXPECT_EQ(out.find("alert(4)"), std::string::npos) << "the composer's name is percent-encoded: " << out;
  EXPECT_EQ(out.find(" onmouseover"), std::string::npos) << out;
  // Every attribute value ends where it should: quotes inside values are never raw.
  std::size_t tags = 0;
  // Each piece from an opening bracket to the next closing one must hold an even number of quotes.
  // A raw quote in a value, or a raw closing bracket that cuts a value short, makes the count odd.
  for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    const std::size_t end = out.find('>', at);
    ASSERT_NE(end, std::string::npos);
    const std::string tag = out.substr(at, end - at);
    EXPECT_EQ(std::count(tag.begin(), tag.end(), '"') % 2, 0) << tag;
    ++tags;
  }
  // Keeps the loop from passing on a page without markup: the eight link tags give an opening and
  // a closing tag each, which makes 16 before the cover is counted.
  EXPECT_GE(tags, 16u) << out;
}

TEST_F(HostileAlbumTest, InvalidUtf8FromTheRecordIsMadeValid) {
  // A lone surrogate is the one thing a record's UTF-16 text can hold that no UTF-8 can.
  std::u16string broken = u"ok";
  // A high surrogate needs a low one after it; here the next unit is the angle bracket, so the
  // check also covers that the character after the broken one is still escaped.
  broken.push_back(char16_t(0xD800));
  broken += u"<b>";
  ASSERT_EQ(RecordWriter(db_.Get(), kDiscA).Text(kFieldTitle, 0, "x").Save(), plat::S_OK);
  Use({kDiscA});
  plat::Variant title{std::u16string_view(broken)};
  // Set straight on the loaded record, since the writer's texts are given as narrow strings. The
  // context renders from this same object, so no second Use is needed.
  ASSERT_EQ(records_[0]->SetField(kFieldTitle, 0, &title), plat::S_OK);
  const std::string out = Render("<tkx:title/>");
  EXPECT_EQ(out.find("<b>"), std::string::npos) << out;
  EXPECT_TRUE(plat::IsValidUtf8(out)) << out;
}

}  // namespace
