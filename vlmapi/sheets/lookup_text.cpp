/*
 * Measures, cuts and compares UTF-16 text in whole code points, so that no cut splits a surrogate
 * pair. The counting, cutting and comparing functions all walk the text through one cursor class.
 * On top of them sit the prefix search in a sorted list and the two functions that keep the typed
 * text in step with an edit.
 */
#include "vlmapi/lookup_text.h"

#include <QChar>

namespace vlmapi::LookupText {
namespace {

// Walks a UTF-16 text code point by code point; a lone surrogate counts as one code point.
class CodePoints {
 public:
  explicit CodePoints(QStringView text) : text_(text) {}
  bool hasNext() const { return pos_ < text_.size(); }
  // Call only while hasNext() is true: the first read has no bounds check.
  char32_t next() {
    const QChar c = text_[pos_++];
    if (c.isHighSurrogate() && pos_ < text_.size() && text_[pos_].isLowSurrogate()) {
      return QChar::surrogateToUcs4(c, text_[pos_++]);
    }
    return c.unicode();
  }
  qsizetype index() const { return pos_; }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

}  // namespace

int Length(QStringView text) {
  int n = 0;
  CodePoints it(text);
  while (it.hasNext()) {
    it.next();
    ++n;
  }
  return n;
}

// The UTF-16 offset at which the code point numbered `count` starts (the text's size when it has
// fewer).
static qsizetype OffsetOf(QStringView text, int count) {
  CodePoints it(text);
  for (int i = 0; i < count && it.hasNext(); ++i) it.next();
  return it.index();
}

QString Left(QStringView text, int count) { return text.left(OffsetOf(text, count)).toString(); }

QString Mid(QStringView text, int count) { return text.mid(OffsetOf(text, count)).toString(); }

// A negative count compares the whole texts; a text that ends first sorts before the longer one.
int CompareNoCase(QStringView a, QStringView b, int count) {
  CodePoints ia(a), ib(b);
  for (int i = 0; count < 0 || i < count; ++i) {
    const bool moreA = ia.hasNext(), moreB = ib.hasNext();
    if (!moreA || !moreB) return moreA ? 1 : (moreB ? -1 : 0);
    // Folding maps one code point to one, so "ß" does not equal "ss" and code point counts stay
    // comparable.
    const char32_t ca = QChar::toCaseFolded(ia.next());
    const char32_t cb = QChar::toCaseFolded(ib.next());
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool StartsWithNoCase(QStringView text, QStringView prefix) {
  const int n = Length(prefix);
  return Length(text) >= n && CompareNoCase(text, prefix, n) == 0;
}

int FindPrefix(int count, const std::function<QString(int index)>& itemAt, QStringView text) {
  const int n = Length(text);
  for (int i = 0; i < count; ++i) {
    const QString item = itemAt(i);
    if (item.startsWith(text)) return i;
    // Relies on items sorted by CompareNoCase: past this point none can begin with the text.
    if (CompareNoCase(item, text, n) > 0) return -1;
  }
  return -1;
}

QString UpdateTyped(const QString& typed, const QString& text) {
  const int typedLength = Length(typed), textLength = Length(text);
  // Keeps the user's own casing: typed "be" and text "Beat" give "beat".
  if (typedLength < textLength && StartsWithNoCase(text, typed)) return typed + Mid(text, typedLength);
  if (typedLength > textLength && StartsWithNoCase(typed, text)) return Left(typed, textLength);
  return text;
}

QString SyncAfterDelete(const QString& typed, const QString& text) {
  const int textLength = Length(text);
  // Typed "beat" cut back to "Be" gives "be"; a text that is no shorter replaces typed.
  if (textLength < Length(typed) && StartsWithNoCase(typed, text)) return Left(typed, textLength);
  return text;
}

}  // namespace vlmapi::LookupText
