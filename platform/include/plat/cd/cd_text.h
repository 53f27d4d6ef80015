#pragma once
// CD-Text as a drive answers READ TOC format 5: after a 4-byte header, packs of 18 bytes — pack
// type, track number (bit 7 set for an extension pack), sequence number, block number and
// character position, 12 bytes of text, a 2-byte CRC. The pack type says what the text is.
#include "plat/types.h"

namespace plat::cdtext {

inline constexpr int kPackBytes = 18;
inline constexpr int kPackTextBytes = 12;
inline constexpr int kReplyHeaderBytes = 4;

inline constexpr BYTE kPackTitle = 0x80;
inline constexpr BYTE kPackPerformer = 0x81;
inline constexpr BYTE kPackSongwriter = 0x82;
inline constexpr BYTE kPackComposer = 0x83;
inline constexpr BYTE kPackArranger = 0x84;
inline constexpr BYTE kPackMessage = 0x85;
inline constexpr BYTE kPackDiscId = 0x86;
inline constexpr BYTE kPackGenre = 0x87;
inline constexpr BYTE kPackTocInfo = 0x88;
inline constexpr BYTE kPackTocInfo2 = 0x89;
inline constexpr BYTE kPackClosedInfo = 0x8D;
inline constexpr BYTE kPackUpcIsrc = 0x8E;
inline constexpr BYTE kPackSizeInfo = 0x8F;

// The first and last pack types; 0x8A to 0x8C are reserved.
inline constexpr BYTE kFirstPackType = kPackTitle;
inline constexpr BYTE kLastPackType = kPackSizeInfo;

}  // namespace plat::cdtext
