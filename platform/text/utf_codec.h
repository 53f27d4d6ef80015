#pragma once
// Code point level helpers shared by the text sources (not exported).
#include <cstddef>
#include <string>
#include <string_view>

#include "plat/text/text.h"

namespace plat::text_detail {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one strict UTF-8 sequence at `pos` and advances past it; on an invalid sequence returns
// a value for which IsBadChar is true and leaves `pos` unchanged.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos);
bool IsBadChar(char32_t c);
using plat::AppendUtf8;  // exported: plat/text/text.h
void AppendUtf16(std::u16string& out, char32_t cp);
// Length a UTF-8 lead byte announces (1 for a stray continuation byte).
std::size_t Utf8SequenceLength(unsigned char lead);

}  // namespace plat::text_detail
