#pragma once
// The text rules of type-ahead completion in lookup combo boxes. Everything counts and compares
// by code point, never by byte or UTF-16 unit: "É" and "é" are one letter in two cases, and a
// letter outside the basic plane is one letter. Comparisons that ignore case fold each code point
// (simple case folding) and then compare the folded code points by number.
#include <QString>
#include <QStringView>
#include <functional>

#include "vlmapi/export.h"

namespace vlmapi::LookupText {

// The number of code points of a text.
VLMAPI_API int Length(QStringView text);
// The first `count` code points of a text (all of it when it is shorter).
VLMAPI_API QString Left(QStringView text, int count);
// The text after its first `count` code points.
VLMAPI_API QString Mid(QStringView text, int count);

// <0, 0 or >0 as a sorts before, with or after b ignoring case, over at most the first
// `count` code points of each (all of them when count is negative).
VLMAPI_API int CompareNoCase(QStringView a, QStringView b, int count = -1);
// Whether `text` begins with `prefix` ignoring case.
VLMAPI_API bool StartsWithNoCase(QStringView text, QStringView prefix);

// The first item, in list order, whose beginning equals `text` exactly; -1 when there is none.
// The list is sorted ignoring case, so the search gives up at the first item that sorts after
// `text` ignoring case over text's length. `itemAt` answers the item of an index below `count`.
VLMAPI_API int FindPrefix(int count, const std::function<QString(int index)>& itemAt, QStringView text);

// What the user typed, in the user's own letter case, once the edit shows `text` after a
// keystroke: a typed text that the edit's text continues (ignoring case) takes on the new
// letters; one that the edit's text cuts short (ignoring case) is cut to the same length; any
// other text replaces it.
VLMAPI_API QString UpdateTyped(const QString& typed, const QString& text);
// The same after a deletion: a typed text that begins with the shorter edit text (ignoring case)
// is cut to its length; otherwise the edit's text becomes the typed text.
VLMAPI_API QString SyncAfterDelete(const QString& typed, const QString& text);

}  // namespace vlmapi::LookupText
