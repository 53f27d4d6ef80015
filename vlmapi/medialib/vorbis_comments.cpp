/*
 * Turns one "NAME=value" comment into a change to a single MediaFileInfo field. The whole comment
 * goes from UTF-8 to the caller's code page first and is then split at its first '='; the name is
 * looked up in a table that pairs it with a member and a rule for text already there. BPM and
 * TRACKNUMBER hold numbers and are tried after the table. Some rules depend on what earlier
 * comments left in the same MediaFileInfo, so the order of calls changes the result.
 */
#include "medialib/vorbis_comments.h"

#include <string>
#include <string_view>

#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "plat/text/ascii.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {
namespace {

enum class Target { kReplace, kAppendArtist, kToggleSort, kIfEmpty };

struct CommentField {
  std::string_view name;
  std::string MediaFileInfo::*field;
  Target how;
};

// Names are compared without regard to case; DESCRIPTION and COMMENT both fill the comment, the
// first one met winning.
constexpr CommentField kTextFields[] = {
    {"TITLE", &MediaFileInfo::title, Target::kReplace},
    {"ALBUM", &MediaFileInfo::album, Target::kReplace},
    {"ARTIST", &MediaFileInfo::artist, Target::kAppendArtist},
    {"ARTISTSORT", &MediaFileInfo::artistSort, Target::kToggleSort},
    {"PERFORMER", &MediaFileInfo::performer, Target::kReplace},
    {"DESCRIPTION", &MediaFileInfo::comment, Target::kIfEmpty},
    {"COMMENT", &MediaFileInfo::comment, Target::kIfEmpty},
    {"GENRE", &MediaFileInfo::genre, Target::kReplace},
    {"DATE", &MediaFileInfo::date, Target::kReplace},
    {"COMPOSER", &MediaFileInfo::composer, Target::kReplace},
    {"CONDUCTOR", &MediaFileInfo::conductor, Target::kReplace},
    {"LYRICIST", &MediaFileInfo::lyricist, Target::kReplace},
    {"LABEL", &MediaFileInfo::label, Target::kReplace},
    {"LYRICS", &MediaFileInfo::lyrics, Target::kReplace},
};

void Assign(std::string* field, Target how, std::string_view value) {
  switch (how) {
    case Target::kReplace:
      field->assign(value);
      break;
    case Target::kAppendArtist:
      // ARTIST comments "A" and "B" give "A, B". Text already in the field before the first call
      // is joined in the same way.
      if (!field->empty()) field->append(", ");
      field->append(value);
      break;
    // A third name finds the field empty again and fills it: A, B, C leaves C.
    case Target::kToggleSort:
      // Two sort names for one file cannot both be right: the second one clears the field.
      if (field->empty())
        field->assign(value);
      else
        field->clear();
      break;
    case Target::kIfEmpty:
      if (field->empty()) field->assign(value);
      break;
  }
}

}  // namespace

void ApplyVorbisComment(const char* comment, MediaFileInfo* info, plat::UINT codePage) {
  if (!comment || !info) return;
  std::string text;
  Utf8ToCodePage(&text, comment, codePage);
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return;
  const std::string_view name = std::string_view(text).substr(0, equals);
  const std::string_view value = tags::TrimBlanks(std::string_view(text).substr(equals + 1));
  // A blank value leaves the field as it is, so it does not erase an earlier one.
  if (value.empty()) return;

  for (const CommentField& f : kTextFields) {
    if (plat::EqualsAsciiNoCase(name, f.name)) {
      Assign(&(info->*f.field), f.how, value);
      return;
    }
  }
  if (plat::EqualsAsciiNoCase(name, "BPM")) {
    const int bpm = tags::LeadingNumber(value);
    info->bpm = bpm < 0 ? 0 : bpm;
  } else if (plat::EqualsAsciiNoCase(name, "TRACKNUMBER")) {
    const int track = tags::LeadingNumber(value);
    // Tracks 1 to 1023 are kept; 0 and 1024 both become -1.
    info->track = (track <= 0 || track >= 1024) ? -1 : track;
  }
}

}  // namespace vlmapi
