// WMA files: the content description, the extended attributes and the file's duration and bit
// rate, through the tag library's ASF reader and its raw attribute map; which attribute fills
// which field, and how numbers are scaled, is decided here.
#include <taglib/asfattribute.h>
#include <taglib/asffile.h>
#include <taglib/asfproperties.h>
#include <taglib/asftag.h>

#include <exception>
#include <string>

#include "medialib/media_file_info.h"
#include "medialib/taglib_stream.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {
namespace {

std::string ToCodePage(const TagLib::String& value, plat::UINT codePage) {
  std::string text;
  Utf8ToCodePage(&text, value.to8Bit(true).c_str(), codePage);
  return text;
}

// The first attribute of that name, when it has the type asked for.
const TagLib::ASF::Attribute* FindAttribute(const TagLib::ASF::Tag* tag, const char* name,
                                            TagLib::ASF::Attribute::AttributeTypes type) {
  const TagLib::ASF::AttributeListMap& map = tag->attributeListMap();
  const auto it = map.find(name);
  if (it == map.end() || it->second.isEmpty() || it->second.front().type() != type) return nullptr;
  return &it->second.front();
}

void SetStringAttribute(const TagLib::ASF::Tag* tag, const char* name, std::string* field, plat::UINT codePage) {
  field->clear();
  if (const auto* a = FindAttribute(tag, name, TagLib::ASF::Attribute::UnicodeType)) *field = ToCodePage(a->toString(), codePage);
}

bool ReadWma(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage) {
  TagLibStream stream(file);
  TagLib::ASF::File wma(&stream, true, TagLib::AudioProperties::Average);
  if (!wma.isValid() || stream.failed()) return false;
  const TagLib::ASF::Tag* tag = wma.tag();
  if (!tag) return false;

  // Title, author and description live in the file's content description, the rest among the
  // extended attributes.
  info->artist = ToCodePage(tag->artist(), codePage);
  info->title = ToCodePage(tag->title(), codePage);
  info->comment = ToCodePage(tag->comment(), codePage);
  SetStringAttribute(tag, "WM/AlbumTitle", &info->album, codePage);
  SetStringAttribute(tag, "WM/Year", &info->date, codePage);
  SetStringAttribute(tag, "WM/Genre", &info->genre, codePage);
  info->genre2.clear();

  // "WM/Track" counts from 0.
  if (const auto* track = FindAttribute(tag, "WM/Track", TagLib::ASF::Attribute::DWordType))
    info->track = static_cast<int>(track->toUInt() + 1);
  if (const TagLib::ASF::Properties* p = wma.audioProperties()) {
    info->bitRate = p->bitrate();  // already in kbit/s
    // The file's duration in units of 100 ns, as 1/75 second: (100 ns units / 400000) × 3.
    const long long units = static_cast<long long>(p->lengthInMilliseconds()) * 10000;
    info->length = static_cast<int>(units / 400000 * 3);
  }
  info->format = "WMA";
  return true;
}

}  // namespace

plat::BOOL LoadWmaEditor() { return plat::TRUE; }

plat::BOOL ReadWmaTags(const char* path, MediaFileInfo* info, plat::UINT codePage) {
  if (!path || !info) return plat::FALSE;
  try {
    const std::unique_ptr<plat::ByteStream> file = OpenMediaFileForReading(path);
    if (!file) return plat::FALSE;
    return ReadWma(file.get(), info, codePage) ? plat::TRUE : plat::FALSE;
  } catch (const std::exception&) {
    return plat::FALSE;
  }
}

}  // namespace vlmapi
