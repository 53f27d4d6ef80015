#pragma once
// The long texts of the sheets' text pages (comments, extended data, lyrics): how a stored text
// is shown in a rich edit and how the edit's text is stored again.
//
// The catalog keeps these texts as plain text with CR LF line ends. Older catalogs hold some of
// them in the escaped form of a CDDB record ("\n" for a line break); the comments page shows such
// a text with its line breaks and stores it back with CR LF.
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

class QTextEdit;

namespace vlmapi {

namespace LongText {

// TRUE when every backslash of the text starts one of the escapes a CDDB record writes ("\n",
// "\t", "\r", "\\"): only such a text is taken for an escaped one. A backslash the user typed
// ("AC\DC", "C:\Music") is kept as it is.
VLMAPI_API bool IsEscapedValue(const std::string& text);

// A stored comment as the page shows it: unescaped when it is an escaped value, with LF line ends.
VLMAPI_API std::string ShownComment(const std::string& stored);

// CR LF and a lone CR become LF, the line end a text edit takes.
VLMAPI_API std::string WithLfLineEnds(const std::string& text);

}  // namespace LongText

// Shows `text` (UTF-8, any line ends) in the edit as plain text and clears its modified flag.
VLMAPI_API void LoadLongText(QTextEdit* edit, const std::string& text);

// The edit's text as it is stored: UTF-8, paragraphs and line breaks as CR LF, every other
// character as it stands (non-breaking spaces included).
VLMAPI_API std::string StoredLongText(const QTextEdit* edit);

}  // namespace vlmapi
