// APE files: the length from the stream header and the items of the APEv2 tag, through the tag
// library's raw item map; which item fills which field is decided here.
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apeproperties.h>
#include <taglib/apetag.h>

#include <exception>
#include <string>

#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "medialib/taglib_stream.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {
namespace {

// A field longer than this many UTF-16 units is cut there.
constexpr unsigned kMaxApeFieldUnits = 8191;

// The text of one item (its first value), in the code page; empty when the item is missing,
// binary or empty. Item keys are compared without regard to case.
std::string ItemText(const TagLib::APE::Tag* tag, const char* key, plat::UINT codePage) {
  if (!tag) return {};
  const TagLib::String wanted = TagLib::String(key).upper();
  for (const auto& [name, item] : tag->itemListMap()) {
    if (name.upper() != wanted) continue;
    if (item.type() != TagLib::APE::Item::Text || item.values().isEmpty()) return {};
    TagLib::String value = item.values().front();
    if (value.size() > kMaxApeFieldUnits) value = value.substr(0, kMaxApeFieldUnits);
    std::string text;
    Utf8ToCodePage(&text, value.to8Bit(true).c_str(), codePage);
    return text;
  }
  return {};
}

struct ApeValues {
  unsigned lengthMs = 0;
  std::string title, artist, album, comment, year, track, genre, lyrics, composer, copyright;
};

bool ReadApe(plat::ByteStream* file, plat::UINT codePage, ApeValues* v) {
  TagLibStream stream(file);
  TagLib::APE::File ape(&stream, true, TagLib::AudioProperties::Accurate);
  // Without a stream header (no APE audio) the length stays 0; the tag is read all the same.
  if (ape.isValid() && ape.audioProperties()) v->lengthMs = static_cast<unsigned>(ape.audioProperties()->lengthInMilliseconds());
  const TagLib::APE::Tag* tag = ape.APETag(false);
  v->title = ItemText(tag, "Title", codePage);
  v->artist = ItemText(tag, "Artist", codePage);
  v->album = ItemText(tag, "Album", codePage);
  v->comment = ItemText(tag, "Comment", codePage);
  v->year = ItemText(tag, "Year", codePage);
  v->track = ItemText(tag, "Track", codePage);
  v->genre = ItemText(tag, "Genre", codePage);
  v->lyrics = ItemText(tag, "Lyrics", codePage);
  v->composer = ItemText(tag, "Composer", codePage);
  v->copyright = ItemText(tag, "Copyright", codePage);
  file->Seek(0, plat::SeekOrigin::kBegin);
  return !stream.failed();
}

void AssignIfFound(std::string* field, std::string&& value) {
  if (!value.empty()) *field = std::move(value);
}

}  // namespace

plat::BOOL ReadApeTags(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage) {
  ApeValues v;
  try {
    if (!ReadApe(file, codePage, &v)) return plat::FALSE;
  } catch (const std::exception&) {
    return plat::FALSE;
  }
  AssignIfFound(&info->title, std::move(v.title));
  AssignIfFound(&info->artist, std::move(v.artist));
  AssignIfFound(&info->album, std::move(v.album));
  AssignIfFound(&info->comment, std::move(v.comment));
  AssignIfFound(&info->date, std::move(v.year));
  AssignIfFound(&info->lyrics, std::move(v.lyrics));
  AssignIfFound(&info->composer, std::move(v.composer));
  AssignIfFound(&info->label, std::move(v.copyright));
  if (v.genre == "Undefined")
    info->genre.clear();
  else
    AssignIfFound(&info->genre, std::move(v.genre));
  info->genre2.clear();
  const int track = tags::LeadingNumber(v.track);
  info->track = track < 0 ? 0 : track;
  info->format = "APE";
  info->length = static_cast<int>(v.lengthMs * 3u / 40u);
  return plat::TRUE;
}

}  // namespace vlmapi
