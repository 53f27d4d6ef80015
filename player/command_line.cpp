/*
 * Turns the program's arguments into switch settings and a disc argument, and a disc argument into
 * a drive index and a track index. ParseCommandLine passes each argument through IsSwitch to
 * ParseParam, which stores what it recognises in the object. ResolveDiscArgument then picks a
 * route by the form of the text: cdda URI, file URI, path or drive letter. Device and image paths
 * are matched against plat::ListCdDrives. Both indexes count from 0, with -1 for none. Resolving
 * can have a side effect: a .cue file not yet listed is handed to plat::SetCdImages.
 */
#include "command_line.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "plat/cd/cd_drives.h"

namespace player {
namespace {

bool EqualNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    // The casts matter: toupper is undefined for a negative char, which UTF-8 bytes can be.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && EqualNoCase(text.substr(0, n), prefix);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  std::size_t n = std::char_traits<char>::length(suffix);
  // The size test must come first, since size() - n would wrap around for a text shorter than the
  // suffix.
  return text.size() >= n && EqualNoCase(text.substr(text.size() - n), suffix);
}

// "/x" is a switch unless it is a path: a "/" before any ":".
bool IsSwitch(const std::string& arg, std::string* text) {
  std::size_t skip = 0;
  if (arg.rfind("--", 0) == 0) {
    skip = 2;
  } else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
    skip = 1;
  } else {
    return false;
  }
  std::string rest = arg.substr(skip);
  if (rest.empty()) return false;
  // "/dev/sr0" has a slash and no colon, so it is a path; in "/db:/home/a" the colon comes first,
  // so it is a switch. A path with a single component, such as "/disc", still counts as a switch.
  if (arg[0] == '/') {
    std::size_t colon = rest.find(':');
    std::size_t slash = rest.find('/');
    if (slash != std::string::npos && (colon == std::string::npos || slash < colon)) return false;
  }
  *text = rest;
  return true;
}

// Resolves symbolic links, so that a link to a device compares equal to the device itself. A path
// that cannot be resolved is returned unchanged.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

int DriveIndexOf(char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1; }

int DriveOfDevice(const std::string& device) {
  const std::string wanted = Canonical(device);
  for (const plat::CdDriveEntry& drive : plat::ListCdDrives()) {
    if (!drive.isImage && Canonical(drive.source) == wanted) return DriveIndexOf(drive.letter);
  }
  return -1;
}

int DriveOfImage(const std::string& image) {
  const std::string wanted = Canonical(image);
  std::vector<std::string> images;
  for (const plat::CdDriveEntry& drive : plat::ListCdDrives()) {
    if (!drive.isImage) continue;
    if (Canonical(drive.source) == wanted) return DriveIndexOf(drive.letter);
    // The images already listed are collected so that the call below passes them along with the
    // new one.
    images.push_back(drive.source);
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(wanted, ec)) return -1;
  images.push_back(wanted);
  plat::SetCdImages(images);
  // The list is read again because the new image's letter can be known only after it was added.
  for (const plat::CdDriveEntry& drive : plat::ListCdDrives()) {
    if (drive.isImage && Canonical(drive.source) == wanted) return DriveIndexOf(drive.letter);
  }
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape is copied as it stands. "%20" gives 2 * 16 + 0 = 32, a
    // space; decoded text is not decoded again.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The track of a cdda URI's file part: "Track 5.wav" (what the desktop's cdda browser lists).
int TrackOfCddaFile(const std::string& file) {
  if (!StartsWithNoCase(file, "track")) return -1;
  std::size_t i = 5;
  while (i < file.size() && (file[i] == ' ' || file[i] == '_' || file[i] == '-')) ++i;
  int number = 0;
  std::size_t digits = 0;
  // At most three digits are read, so the number stays below 1000. "Track 5.wav" gives index 4,
  // and "Track 0" gives -1.
  while (i < file.size() && std::isdigit(static_cast<unsigned char>(file[i])) && digits < 3) {
    number = number * 10 + (file[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || number < 1) return -1;
  return number - 1;
}

}  // namespace

void CPlayerCommandLineInfo::ParseParam(const std::string& text, bool isSwitch, bool /*isLast*/) {
  if (!isSwitch) {
    // A later argument that is no switch replaces an earlier one.
    discArgument = text;
    return;
  }
  if (EqualNoCase(text, "nologo")) {
    nologo = true;
  } else if (EqualNoCase(text, "uninstall")) {
    uninstall = true;
  } else if (EqualNoCase(text, "autorun")) {
    autorun = true;
    nologo = true;
  } else if (StartsWithNoCase(text, "db:")) {
    // The path keeps its case; only the prefix is compared without it. Unknown switches are
    // ignored.
    databasePath = text.substr(3);
  }
}

void CPlayerCommandLineInfo::ParseCommandLine(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string text;
    const bool isSwitch = IsSwitch(args[i], &text);
    ParseParam(isSwitch ? text : args[i], isSwitch, i + 1 == args.size());
  }
}

void CPlayerCommandLineInfo::ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ParseCommandLine(args);
}

CddaUriParts ParseCddaUri(const std::string& uri) {
  CddaUriParts parts;
  if (!StartsWithNoCase(uri, "cdda://")) return parts;
  // Decoding comes before the split and the checks below, so an escaped slash or dot is judged
  // like a plain one.
  std::string rest = PercentDecode(uri.substr(7));
  std::string file;
  if (!rest.empty() && rest[0] == '/') {
    // A full device path; a track file may follow it.
    std::size_t last = rest.rfind('/');
    if (StartsWithNoCase(rest.substr(last + 1), "track")) {
      parts.device = rest.substr(0, last);
      file = rest.substr(last + 1);
    } else {
      parts.device = rest;
    }
  } else {
    std::size_t slash = rest.find('/');
    parts.device = "/dev/" + rest.substr(0, slash);
    if (slash != std::string::npos) file = rest.substr(slash + 1);
  }
  while (parts.device.size() > 1 && parts.device.back() == '/') parts.device.pop_back();
  // The host part names a device: nothing outside /dev, no way up.
  if (parts.device.rfind("/dev/", 0) != 0 || parts.device.size() <= 5 ||
      parts.device.find("..") != std::string::npos) {
    return {};
  }
  // A missing or unrecognised file part leaves -1 here, and the URI is still valid: it names the
  // disc as a whole.
  parts.trackIndex = TrackOfCddaFile(file);
  parts.valid = true;
  return parts;
}

DiscTarget ParseTrackFileArgument(const std::string& argument) {
  DiscTarget target;
  if (argument.empty()) return target;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
  // sscanf's %c takes any character; only a letter names a drive.
  if (letter < 'A' || letter > 'Z') return target;
  // From here on the drive stands even if no track follows: "D:" gives drive 3, and
  // "D:\Track05.cda" drive 3 with track index 4.
  target.driveIndex = letter - 'A';
  std::string rest = argument.substr(1);
  if (!StartsWithNoCase(rest, ":\\TRACK")) return target;
  rest = rest.substr(7);
  // %d: optional blanks and sign, then digits.
  std::size_t i = 0;
  while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  long number = 0;
  std::size_t digits = 0;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
    // Further digits are skipped once the number reaches 100000, so it stays below a million and
    // fits the int it is cast to.
    if (number < 100000) number = number * 10 + (rest[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return target;
  const long track = (negative ? -number : number) - 1;
  // Track indexes below 0 mean "no track"; the first instance answers a too-large one.
  target.trackIndex = track < 0 ? -1 : static_cast<int>(track);
  return target;
}

DiscTarget ResolveDiscArgument(const std::string* argument) {
  if (!argument || argument->empty()) return {};
  const std::string& arg = *argument;
  if (StartsWithNoCase(arg, "cdda://")) {
    const CddaUriParts parts = ParseCddaUri(arg);
    if (!parts.valid) return {};
    DiscTarget target;
    target.driveIndex = DriveOfDevice(parts.device);
    // A track is kept only with a drive that was found.
    if (target.driveIndex >= 0) target.trackIndex = parts.trackIndex;
    return target;
  }
  if (StartsWithNoCase(arg, "file://")) {
    std::string path = PercentDecode(arg.substr(7));
    return ResolveDiscArgument(&path);
  }
  // This test precedes the drive-letter parse, which would otherwise read "disc.cue" as drive D. A
  // relative device path needs its leading "./" for the same reason.
  if (arg[0] == '/' || arg.rfind("./", 0) == 0 || EndsWithNoCase(arg, ".cue")) {
    if (EndsWithNoCase(arg, ".cue")) return {DriveOfImage(arg), -1};
    return {DriveOfDevice(arg), -1};
  }
  return ParseTrackFileArgument(arg);
}

}  // namespace player
