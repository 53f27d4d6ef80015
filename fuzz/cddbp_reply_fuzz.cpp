// Reads arbitrary bytes as the server's side of a CDDB query: the status line reader of cddbp, the
// query answer (status line, match lines, "." line) and single match lines. A list never holds more
// than 256 matches; an outcome with matches has plain lowercase categories; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vlmapi/cddb_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  int status = 0;
  std::string rest;
  if (vlmapi::ParseCddbStatusLine(reply, &status, &rest) && (status < 100 || status > 539)) std::abort();

  std::vector<vlmapi::CddbMatch> matches;
  const vlmapi::CddbQueryOutcome outcome = vlmapi::ParseCddbQueryReply(reply, &matches);
  if (matches.size() > vlmapi::kMaxCddbMatches) std::abort();
  if (outcome == vlmapi::CddbQueryOutcome::Exact && matches.size() != 1) std::abort();
  if (outcome == vlmapi::CddbQueryOutcome::List && matches.empty()) std::abort();
  for (const vlmapi::CddbMatch& match : matches) {
    if (!vlmapi::IsPlainCddbCategory(match.category)) std::abort();
  }
  vlmapi::CddbMatch match;
  vlmapi::ParseCddbMatchLine(reply.substr(0, reply.find('\n')), &match);
  return 0;
}
