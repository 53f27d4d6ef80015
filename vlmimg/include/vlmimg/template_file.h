#pragma once
// Template files: a package (".tkx") holds many named pages in sections, after an optional
// style-model header; a plain HTML page file (".htm", ".html") is the page "start", and its
// further pages are sibling files named "<name>_<page><ext>".
//
// Package layout (CR LF line ends):
//   <style-model header>
//   ::start/web          a page for web mode only
//   ...body...
//   ::start              the same page for every mode
//   ...body...
// A section line is "::" at the start of the file or right after CR LF; its body runs to the CR
// LF before the next section line, or to the end of the file. Section lines with bare LF ends do
// not count (a body may hold bare LFs, and "::" after one is text), so a package saved with LF
// line ends has no sections; LoadPage then says where the first line end that keeps the page's
// section from counting lies.
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"
#include "vlmimg/style_model.h"

namespace vlmimg {

using plat::BOOL;

class VLMIMG_API CTemplateFile {
 public:
  static constexpr int kWebMode = 1;
  static constexpr int kUiMode = 2;
  enum ErrorKind { kNoError = 0, kVariableSyntax = 1, kUndefinedVariable = 2, kBareLineFeed = 3 };

  CTemplateFile() = default;
  CTemplateFile(std::string path, int mode) : path_(std::move(path)), mode_(mode) {}

  // Loads one page. linesBefore and pathUsed are required; every other out pointer may be null,
  // and what it would have received is freed. The body is a malloc block with a NUL after its
  // `length` bytes (free it with free); the model is freed with FreeStyleModel. FALSE for an
  // unsupported extension, an HTML template in UI mode, a missing, unreadable or empty file, a
  // page without a non-empty section, or a header with a syntax error. When the page's section line
  // is there but begins or ends with a bare LF, the error kind is kBareLineFeed and the error line
  // and column point at that LF; every other failure leaves the error kind kNoError.
  BOOL LoadPage(const char* page, char** body, int* length, int* linesBefore, std::string* pathUsed,
                StyleNode** model, BOOL* pageFile);

  // Replaces "$name" by the model's value ("#RRGGBB" for colours, the text of fonts and fields cut
  // to 64 bytes, decimal otherwise) and "$$" by "$", except inside "<% %>" and "<? ?>" blocks. On
  // failure the body stays as it was and the error fields tell kind, name, line and column
  // (counted from the start of the file, hence linesBefore).
  BOOL ExpandVariables(char** body, int* length, StyleNode* model, int linesBefore);

  // The package file at the path as it stands now: the pages LoadPage gives come from it, and a
  // later call answers the same object only while the file keeps its identity and had settled when
  // it was read, so an equal pointer means equal bytes. Null for a page file, another extension or
  // a package that cannot be read. Callers keep what they made of a package's pages with it.
  std::shared_ptr<const void> CurrentPackage() const;

  void SetPath(const std::string& path) { path_ = path; }
  const std::string& GetPath() const { return path_; }
  void SetMode(int mode) { mode_ = mode; }
  int GetMode() const { return mode_; }

  const std::string& GetErrorText() const { return errorText_; }
  int GetErrorKind() const { return errorKind_; }
  int GetErrorLine() const { return errorLine_; }
  int GetErrorColumn() const { return errorColumn_; }
  // From the header of the last package loaded.
  BOOL HasNewerModel() const { return newerModel_; }
  BOOL HasStyleSheet() const { return styleSheet_; }
  const std::string& GetModelName() const { return modelName_; }
  const std::string& GetLargeModelName() const { return largeModelName_; }
  const std::string& GetHugeModelName() const { return hugeModelName_; }

 private:
  void SetError(int kind, const std::string& text, const char* body, std::size_t pos, int linesBefore);
  void ClearHeaderFacts();

  std::string errorText_;
  int errorKind_ = kNoError;
  int errorLine_ = 0;
  int errorColumn_ = 0;
  std::string path_;
  int mode_ = kWebMode;
  BOOL newerModel_ = plat::FALSE;
  BOOL styleSheet_ = plat::FALSE;
  std::string modelName_;
  std::string largeModelName_;
  std::string hugeModelName_;
};

// The model name that the first 1023 bytes of a file declare as "TKX_CSS_MODEL = name"; empty
// for a missing or unreadable file or when there is none.
VLMIMG_API std::string ReadTemplateModelName(const char* path);

// The run of letters, digits and "_" after the first occurrence of `key` (case matters), blanks
// and "="; empty when the key, the "=" or the run is missing.
VLMIMG_API std::string FindKeyValue(const char* text, const char* key);

}  // namespace vlmimg
