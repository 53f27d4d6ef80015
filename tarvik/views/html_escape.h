#pragma once
// Writing outside text into a page. Record texts come from users, imports and lookup services,
// so every one of them is escaped for the place it lands in; each function below is the one way
// to do that for its place. All of them first make the text valid UTF-8 (bytes that are not are
// read through the legacy code page) and drop control characters other than TAB, CR and LF.
#include <string>
#include <string_view>

namespace tarvik {

// Valid UTF-8 without control characters (TAB, CR and LF stay).
std::string CleanPageText(std::string_view text);

// Element content: & < > " ' as entities; CR LF, CR and LF each as "<br />".
std::string EscapeHtmlText(std::string_view text);
void AppendHtmlText(std::string* out, std::string_view text);

// An attribute value in double or single quotes: & < > " ' as entities; line breaks as spaces.
std::string EscapeHtmlAttribute(std::string_view text);

// The inside of a JavaScript string literal (either quote) that may itself sit inside an HTML
// attribute: quotes, backslash, < > &, line breaks and U+2028/2029 as \x.. / \u.... escapes, so
// neither the HTML parser nor the script parser leaves the string.
std::string EscapeScriptString(std::string_view text);

// A stored web address as an href value: only http://, https:// and mailto: addresses are allowed
// (scheme without regard to case, leading spaces ignored): the addresses a person follows to a
// web page or writes a mail to. Every other scheme can run script or open what the page's reader
// did not choose ("javascript:", "data:", "vbscript:", "file:") or is no longer opened by
// browsers ("ftp:"). Bytes outside the URL character set are percent-encoded and the result is
// attribute-escaped. FALSE (and *href emptied) for any other address.
bool MakeSafeHref(std::string_view address, std::string* href);
// The same address percent-encoded but not attribute-escaped (for a script string argument).
bool MakeSafeUrl(std::string_view address, std::string* url);

}  // namespace tarvik
