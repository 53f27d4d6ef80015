#pragma once
// The player's command line: its switches and the disc it is asked to play.
//
// Switches start with "/" or "-" (also "--") and compare without regard to case: nologo,
// uninstall, autorun (which implies nologo) and db:<path> (the last one wins). Unknown switches
// are ignored. Any other argument is the disc argument (the last one wins): the shell's track file
// "E:\TRACK05.CDA" (any case), a drive "E:", or the forms a Linux file manager passes: a device
// path (/dev/sr0), a cdda URI (cdda://sr0, cdda:///dev/sr0, cdda://sr0/Track%205.wav) or a disc
// image (a .cue file, which becomes an image drive).
//
// An argument that begins with "/" is a path, not a switch, when a "/" follows before any ":"
// ("/dev/sr0" is a path, "/db:/home/me/x.vlm" a switch).
#include <optional>
#include <string>
#include <vector>

namespace player {

class CPlayerCommandLineInfo {
 public:
  bool nologo = false;
  bool uninstall = false;
  bool autorun = false;
  // The last plain argument, as given (paths here are case-sensitive; the track-file pattern is
  // matched without regard to case).
  std::optional<std::string> discArgument;
  // The text behind the last "db:" switch.
  std::optional<std::string> databasePath;

  // One argument: `text` without its switch prefix when isSwitch.
  void ParseParam(const std::string& text, bool isSwitch, bool isLast);
  // Every argument after the program name.
  void ParseCommandLine(const std::vector<std::string>& args);
  void ParseCommandLine(int argc, char** argv);
};

// The drive (0 = A:) and track (0-based) an argument names; -1 for none.
struct DiscTarget {
  int driveIndex = -1;
  int trackIndex = -1;
  bool operator==(const DiscTarget&) const = default;
};

// Resolves the disc argument (null: none). Device paths and cdda URIs are looked up among the
// real drives, a .cue path among the image drives (added as a further image drive when it is not
// one yet); a form that names no drive of this machine gives drive -1.
DiscTarget ResolveDiscArgument(const std::string* argument);

// The shell's form alone: "%c:\TRACK%d.CDA" read like sscanf reads it, without regard to case.
// Two fields: drive and track; only the letter: drive, track -1; else both -1.
DiscTarget ParseTrackFileArgument(const std::string& argument);

// The parts of a cdda URI: the device path ("sr0" is /dev/sr0) and the track of a "Track 5.wav"
// file part (-1 without one). valid is false for a URI that is no cdda URI or leads out of /dev.
struct CddaUriParts {
  bool valid = false;
  std::string device;
  int trackIndex = -1;
};
CddaUriParts ParseCddaUri(const std::string& uri);

}  // namespace player
