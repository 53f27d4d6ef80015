#include "sheets/long_text.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "vlmapi/xmcd.h"

namespace vlmapi {

namespace LongText {

bool IsEscapedValue(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (i + 1 == text.size()) return false;
    const char next = text[++i];
    if (next != 'n' && next != 't' && next != 'r' && next != '\\') return false;
  }
  return true;
}

std::string ShownComment(const std::string& stored) {
  // The lookup stores texts unescaped already; unescaping them again would eat every backslash
  // the review holds.
  if (stored.find('\\') == std::string::npos || !IsEscapedValue(stored)) return WithLfLineEnds(stored);
  return WithLfLineEnds(UnescapeXmcdValue(stored.c_str()));
}

std::string WithLfLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace LongText

void LoadLongText(QTextEdit* edit, const std::string& text) {
  if (!edit) return;
  edit->setPlainText(QString::fromStdString(LongText::WithLfLineEnds(text)));
  edit->document()->setModified(false);
}

std::string StoredLongText(const QTextEdit* edit) {
  if (!edit) return {};
  // Block by block: toPlainText() would turn non-breaking spaces into plain ones.
  QString text;
  const QTextDocument* document = edit->document();
  text.reserve(document->characterCount() + document->blockCount());
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin()) text += QStringLiteral("\r\n");
    text += block.text();
  }
  // Shift+Enter breaks a line inside a paragraph.
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return text.toStdString();
}

}  // namespace vlmapi
