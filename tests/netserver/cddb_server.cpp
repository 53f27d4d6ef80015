// The CDDB face of the scripted servers.
#include "cddb_server.h"

#include <cstdio>

namespace vlmtest {
namespace {

// Composes the CDDB answers as text and plays them over two transports. The reply builders produce
// strings that a caller puts into a CddbCase. CddbHttpHandler picks one of them by the decoded cmd
// parameter of each request, while CddbpScript lays the case out as a fixed sequence of reads and
// sends, one read per client line. Neither keeps state between requests, and faults change how a
// reply is delivered, not its text.
std::string Hex8(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", id);
  return text;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks back at the input, so an existing CR LF stays as it is: "a\nb\r\n" becomes
    // "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The value of a query parameter, with "+" read as a space and %XX decoded.
std::string QueryParameter(const std::string& target, const std::string& name) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::size_t start = q + 1;
  // The end position itself is allowed, for an empty last pair; past it the search is over.
  while (start <= target.size()) {
    std::size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(start, end - start);
    // Comparing the "=" as well keeps "cmd" from matching a longer name such as "cmdx".
    if (pair.compare(0, name.size() + 1, name + "=") == 0) {
      std::string value;
      for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
        if (pair[i] == '+') {
          value += ' ';
        } else if (pair[i] == '%' && i + 2 < pair.size()) {
          // Two digits become one byte and are then skipped, so "a%20b" gives "a b". A "%" without
          // two characters after it is copied as it stands.
          value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += pair[i];
        }
      }
      return value;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string CddbExactReply(const std::string& category, std::uint32_t discId, const std::string& artistTitle) {
  return "200 " + category + " " + Hex8(discId) + " " + artistTitle + "\r\n";
}

std::string CddbListReply(int status, int count) {
  std::string reply = std::to_string(status) + (status == 210 ? " Found exact matches, list follows (until terminating `.')\r\n"
                                                              : " Found inexact matches, list follows (until terminating `.')\r\n");
  // Match 10 reads "rock 1000000a Artist 10 / Title 10". A count of 0 leaves just the heading and
  // the closing dot.
  for (int n = 0; n < count; ++n) {
    reply += "rock " + Hex8(0x10000000u + static_cast<std::uint32_t>(n)) + " Artist " + std::to_string(n) +
             " / Title " + std::to_string(n) + "\r\n";
  }
  return reply + ".\r\n";
}

std::string CddbNoMatchReply() { return "202 No match found\r\n"; }

// The record has to end with a line end, or the closing dot would join its last line and no longer
// end the answer.
std::string CddbReadReply(const std::string& category, std::uint32_t discId, const std::string& record) {
  return "210 " + category + " " + Hex8(discId) + " CD database entry follows (until terminating `.')\r\n" +
         WithCrLf(record) + ".\r\n";
}

std::string CddbSampleRecord(int tracks, const std::string& dtitle) {
  std::string r = "# xmcd\r\n#\r\n# Track frame offsets:\r\n";
  // Offsets are evenly spaced: three tracks give 150, 20150 and 40150, and the length below comes
  // to 1110 seconds.
  for (int i = 0; i < tracks; ++i) r += "#\t" + std::to_string(150 + i * 20000) + "\r\n";
  r += "#\r\n# Disc length: " + std::to_string(300 + tracks * 270) + " seconds\r\n#\r\n# Revision: 3\r\n";
  r += "# Submitted via: test 1.0\r\n#\r\nDISCID=7a0b9c0d\r\nDTITLE=" + dtitle + "\r\nDYEAR=1998\r\nDGENRE=Rock\r\n";
  for (int i = 0; i < tracks; ++i) r += "TTITLE" + std::to_string(i) + "=Song number " + std::to_string(i + 1) + "\r\n";
  // The doubled backslash puts a backslash and an "n" into the record, so the field stays on one
  // line.
  r += "EXTD=Recorded live.\\nSecond line\r\n";
  for (int i = 0; i < tracks; ++i) r += "EXTT" + std::to_string(i) + "=\r\n";
  r += "PLAYORDER=\r\n";
  return r;
}

HttpTestServer::Handler CddbHttpHandler(CddbCase c, HttpFault queryFault, HttpFault readFault) {
  // Captures the case by value, so the handler stays usable after the caller's copy is gone.
  return [c, queryFault, readFault](const HttpReceived& request) {
    const std::string cmd = QueryParameter(request.target, "cmd");
    HttpReply reply;
    // rfind with position 0 tests the prefix only. The spaces match because QueryParameter has
    // already decoded them.
    if (cmd.rfind("cddb query ", 0) == 0) {
      reply = HttpReply::Text(c.queryReply);
      reply.fault = queryFault;
    } else if (cmd.rfind("cddb read ", 0) == 0) {
      reply = HttpReply::Text(c.readReply);
      reply.fault = readFault;
    } else {
      reply = HttpReply::Text("500 Unrecognized command.\r\n");
      reply.status = 500;
    }
    return reply;
  };
}

std::vector<LineStep> CddbpScript(const CddbCase& c, CddbpFault fault, std::chrono::milliseconds stall) {
  // Chooses how each whole reply travels, so the steps below need not know about the byte by byte
  // faults.
  const auto send = [fault, stall](const std::string& text) {
    if (fault == CddbpFault::Trickle) return LineStep::Trickle(text, stall);
    return fault == CddbpFault::SplitEveryByte ? LineStep::SendEachByte(text) : LineStep::Send(text);
  };
  std::vector<LineStep> script;
  if (fault == CddbpFault::CloseAtOnce) return {LineStep::Close()};
  script.push_back(send(c.banner));
  script.push_back(LineStep::ReadLine());  // hello
  script.push_back(send(c.helloReply));
  script.push_back(LineStep::ReadLine());  // proto
  script.push_back(send(c.protoReply));
  script.push_back(LineStep::ReadLine());  // query
  // The stall and the reset both come after the query line has been read, so the client has
  // finished sending it.
  if (fault == CddbpFault::StallAtQuery) {
    script.push_back(LineStep::Stall(stall));
    return script;
  }
  if (fault == CddbpFault::ResetAtQuery) {
    script.push_back(LineStep::Reset());
    return script;
  }
  script.push_back(send(c.queryReply));
  // Without a read reply the script goes straight to the quit line.
  if (!c.readReply.empty()) {
    script.push_back(LineStep::ReadLine());  // read
    if (fault == CddbpFault::CloseMidRead) {
      // Rounds down: a reply of 101 bytes is cut after 50, and the connection closes before the
      // closing dot.
      script.push_back(LineStep::Send(c.readReply.substr(0, c.readReply.size() / 2)));
      script.push_back(LineStep::Close());
      return script;
    }
    script.push_back(send(c.readReply));
  }
  script.push_back(LineStep::ReadLine());  // quit
  script.push_back(send(c.quitReply));
  return script;
}

}  // namespace vlmtest
