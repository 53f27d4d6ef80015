/*
 * Holds the text rules of the folder sheet, apart from its windows and the catalog: which artist
 * names form the list, how a typed link is completed, whether opening a link calls for a question,
 * and what a shortcut file or a dropped link yields. The functions keep no state between calls, so
 * each can be used by itself. Links are judged twice by different measures: completing one accepts
 * only a fixed list of schemes, while opening one goes by the general syntax of a scheme.
 */
#include "sheets/folder_sheet_rules.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cctype>

#include "plat/ini/ini_file.h"

namespace vlmapi {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Schemes a link may carry as typed. Everything else before a colon is part of a host name or a
// path ("localhost:8080" is a web address, not a scheme).
constexpr std::array<std::string_view, 14> kLinkSchemes = {
    "http", "https", "ftp", "ftps", "sftp", "file", "mailto", "news", "nntp", "irc", "ircs", "tel", "sms", "xmpp"};

bool HasKnownScheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  return std::any_of(kLinkSchemes.begin(), kLinkSchemes.end(),
                     [scheme](std::string_view known) { return EqualsNoCase(scheme, known); });
}

// A control character (C0, DEL or C1) or a line or paragraph separator anywhere in UTF-8 text.
bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // Yields 0 past the end of the text, so a sequence cut short there matches neither test below.
    const auto next = [&](std::size_t n) { return i + n < text.size() ? static_cast<unsigned char>(text[i + n]) : 0; };
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;                        // U+0080..U+009F
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return true;  // U+2028, U+2029
  }
  return false;
}

}  // namespace

// The sort name comes first, then the display name, then the aliases in their typed order. The
// general page builds both its loaded and its applied list here and compares them, so a change of
// order or trimming would count as an edit. With "Band, The" and "The Band", the alias lines "The
// Band" and "TB" add only "TB", giving three entries.
std::vector<FolderNameEntry> BuildFolderNameList(const std::string& sortName, const std::string& displayName,
                                                 std::string_view aliases) {
  std::vector<FolderNameEntry> list;
  if (sortName == displayName) {
    list.push_back({sortName, kArtistNameSort | kArtistNameDisplay});
  } else {
    list.push_back({sortName, kArtistNameSort});
    list.push_back({displayName, kArtistNameDisplay});
  }
  while (!aliases.empty() && list.size() < kMaxArtistNames) {
    const std::size_t end = aliases.find('\n');
    // Lines are joined with "\r\n" when names are loaded; the split is at "\n" and the trim takes
    // off the "\r". For a last line without a break, end is npos and substr takes the rest.
    const std::string_view line = TrimBlanks(aliases.substr(0, end));
    aliases = end == std::string_view::npos ? std::string_view() : aliases.substr(end + 1);
    if (line.empty()) continue;
    const bool listed = std::any_of(list.begin(), list.end(), [line](const FolderNameEntry& e) { return e.name == line; });
    if (!listed) list.push_back({std::string(line), 0});
  }
  return list;
}

std::string NormalizeLinkUrl(std::string_view text) {
  if (HasKnownScheme(text)) return std::string(text);
  if (!text.empty() && text.front() == '/')
    return QUrl::fromLocalFile(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
        .toString(QUrl::FullyEncoded)
        .toStdString();
  return "http://" + std::string(text);
}

bool IsFileLink(std::string_view url) {
  return url.size() >= 5 && EqualsNoCase(url.substr(0, 5), "file:");
}

LinkToOpen PrepareLinkToOpen(std::string_view url) {
  LinkToOpen link;
  link.target = std::string(TrimBlanks(url));
  // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first colon.
  const std::size_t colon = link.target.find(':');
  bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(link.target[0]));
  for (std::size_t i = 1; scheme && i < colon; ++i) {
    const char c = link.target[i];
    scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme) {
    link.ask = LinkToOpen::Ask::kFile;
    return link;
  }
  for (std::size_t i = 0; i < colon; ++i)
    link.target[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(link.target[i])));
  const std::string_view name = std::string_view(link.target).substr(0, colon);
  // A line break or another control character inside would reach the opener's argument: such a
  // link is no plain web or mail address.
  if ((name == "http" || name == "https" || name == "mailto") && !HasControlCharacter(link.target))
    link.ask = LinkToOpen::Ask::kNo;
  else
    link.ask = name == "file" ? LinkToOpen::Ask::kFile : LinkToOpen::Ask::kOther;
  return link;
}

std::string LinkNameFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot in front is part of the name, not the start of an extension: ".profile" stays whole,
  // while "/a/b.tar.gz" gives "b.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

bool ReadShortcutUrl(const std::string& path, std::string* url) {
  plat::ini::IniFile file;
  if (file.Load(path) != plat::RegularFileResult::kOk) return false;
  const std::optional<std::string> value = file.Get("InternetShortcut", "URL");
  // An overlong address is refused, not cut, and on every failure *url keeps what it held.
  if (!value || value->empty() || value->size() > kMaxShortcutUrl) return false;
  *url = *value;
  return true;
}

DroppedLink ParseMozUrl(const std::vector<std::uint8_t>& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Two bytes make one UTF-16 unit, low byte first: 0x68 0x00 is "h". An odd byte at the end is
  // ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  // Some browsers end the block with a NUL.
  const QString text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).remove(QChar(u'\0'));
  // The address is the first line and the title the second; later lines are dropped. Without a
  // line break end is -1, for which left() returns the whole text, and the title stays empty.
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  DroppedLink link;
  link.url = text.left(end).trimmed().toStdString();
  if (end >= 0) link.title = text.mid(end + 1).section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
  return link;
}

}  // namespace vlmapi
