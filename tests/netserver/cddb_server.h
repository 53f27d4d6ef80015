#pragma once
// The CDDB face of the scripted servers: the HTTP CGI (cddb.cgi with cmd=cddb query / read) as an
// HttpTestServer handler, and the cddbp line dialogue as a LineTestServer script, both answering
// what a case says (no match, exact, lists, refusals, records) with the usual fault modes.
#include <cstdint>
#include <string>
#include <vector>

#include "net_server.h"

namespace vlmtest {

// What the server answers. Every text is sent as it is (include the CR LF line ends).
struct CddbCase {
  std::string banner = "201 test-cddbp CDDBP server v1.0 ready at Mon Dec 14 12:00:00 2026\r\n";
  std::string helloReply = "200 Hello and welcome user@host running Velmorin\r\n";
  std::string protoReply = "201 OK, CDDB protocol level now: 6\r\n";
  std::string queryReply;  // the whole answer to the query
  std::string readReply;   // the whole answer to the read (empty: the dialogue ends after the query)
  std::string quitReply = "230 test-cddbp Closing connection.  Goodbye.\r\n";
};

// Answers: an exact match, a list (status 210 or 211) of `count` matches "rock <id> Artist n /
// Title n" with ids 0x10000000 + n and the "." line, no match, a refusal.
std::string CddbExactReply(const std::string& category, std::uint32_t discId, const std::string& artistTitle);
std::string CddbListReply(int status, int count);
std::string CddbNoMatchReply();
// A read answer ("210 category discid" and the record's lines, then "."), record lines given with
// LF or CR LF; the "." line is added.
std::string CddbReadReply(const std::string& category, std::uint32_t discId, const std::string& record);
// A realistic record of `tracks` tracks: DISCID, DTITLE, DYEAR, DGENRE, TTITLEn, EXTD, EXTTn,
// PLAYORDER, lines ending in CR LF, without the "." line.
std::string CddbSampleRecord(int tracks, const std::string& dtitle = "Test Artist / Test Album");

// The HTTP face: answers cmd=cddb+query with the query reply and cmd=cddb+read with the read
// reply, each with the fault given for it; any other request gets 500.
HttpTestServer::Handler CddbHttpHandler(CddbCase c, HttpFault queryFault = HttpFault::None,
                                        HttpFault readFault = HttpFault::None);

// How the cddbp dialogue goes wrong.
enum class CddbpFault {
  None,
  SplitEveryByte,  // every reply one byte per write
  StallAtQuery,    // reads the query and answers nothing
  CloseMidRead,    // half of the read reply, then close
  ResetAtQuery,    // reads the query, then a reset
  CloseAtOnce,     // closes instead of the banner
  Trickle,         // every reply one byte at a time, `stall` after each: never idle, never done soon
};

// The cddbp script: banner, hello, proto, query, then read and quit when the case has a read
// reply (else quit right after the query). The lines the client sends are read (not judged);
// tests compare LineTestServer::linesRead() with the lines they expect. `stall` is how long
// StallAtQuery waits, and the pause after each byte of Trickle.
std::vector<LineStep> CddbpScript(const CddbCase& c, CddbpFault fault = CddbpFault::None,
                                  std::chrono::milliseconds stall = std::chrono::milliseconds(3000));

}  // namespace vlmtest
