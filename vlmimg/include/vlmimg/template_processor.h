#pragma once
// The template engine of the catalog pages: a processor walks a template text, copies plain text
// to its output and hands every tag to virtual operations that a subclass answers.
//
// Two tag syntaxes exist. The element syntax writes tags as <tkx:name(args)>body</tkx:name> or
// <tkx:name/> (the "tkx" in any case); the comment syntax as <!--[name(args)]-->body<!--[/name]-->
// or <!--[name/]-->. Arguments are taken as they stand, at most 8 of them. Built in are IF,
// SYNTHESIZE, which defines macros, and the macros.
//
// Every tag with a body may hold an ELSE marker (<tkx:else> or <!--[else]-->) that splits the body:
// the part before it is output (and repeated) when the tag asks for its body, the part after it
// when the tag answers without asking: an IF that is false, a block with nothing to repeat. A
// value tag's body is its fallback: a value written in place of the tag outputs neither part, an
// empty value the part before the marker. A marker belongs to the innermost tag with a body
// around it.
//
// Errors of the text end the whole run: Run answers FALSE with the code VLM_E_TEMPLATE, a message
// "... in <name> at line L, character C." and an HTML-escaped excerpt of up to five lines around
// the error; GetErrorPage turns both into a small HTML page.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "plat/archive/byte_stream.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

struct IfExpression;

using plat::BOOL;
using plat::HRESULT;

// A syntax error of a template, or an error a subclass raised through ThrowError. The context is
// empty when the error has no position.
class VLMIMG_API CTemplateParserException : public std::exception {
 public:
  CTemplateParserException(std::string message, std::string context);
  ~CTemplateParserException() override;
  const std::string& Message() const noexcept { return message_; }
  const std::string& Context() const noexcept { return context_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::string context_;
};

// Thrown by a subclass's callback to end the run with a code of its own (for example the album
// selection errors of a collection page); Run stores the code and answers FALSE.
class VLMIMG_API CTemplateRunError : public std::runtime_error {
 public:
  CTemplateRunError(HRESULT code, const std::string& what);
  ~CTemplateRunError() override;
  HRESULT Code() const noexcept { return code_; }

 private:
  HRESULT code_;
};

class VLMIMG_API CTemplateProcessor {
 public:
  // Templates nest tags at most this deep; deeper ones are a parse error, not a stack overflow.
  static constexpr int kMaxNesting = 100;
  static constexpr int kMaxArguments = 8;
  static constexpr int kMaxTagName = 4096;

  virtual ~CTemplateProcessor();
  CTemplateProcessor(const CTemplateProcessor&) = delete;
  CTemplateProcessor& operator=(const CTemplateProcessor&) = delete;

  // Processes the whole text. Error code, message and context are reset first; no exception
  // leaves this call. Output written before an error stays written.
  BOOL Run();

  // Ends the run with the message "<message> in <name>" and no context.
  [[noreturn]] void ThrowError(const char* message) const;

  // IF, SYNTHESIZE, macros and value tags (through GetTagText). A subclass's BeginTag calls this
  // first and handles its own tags only when it answers FALSE.
  BOOL HandleBuiltinTag(const char* name, int argc, char** argv, BOOL* repeat);

  // "<html><body><h2>Template error</h2><p>message</p><pre>context</pre></body></html>".
  void GetErrorPage(std::string& out) const;

  HRESULT GetErrorCode() const;
  const std::string& GetErrorMessage() const;
  const std::string& GetErrorContext() const;

  // Null: nothing is written. The stream is not owned.
  void SetOutput(plat::ByteStream* output);
  plat::ByteStream* GetOutput() const;
  // The template's name as messages show it.
  void SetName(const std::string& name);
  const std::string& GetName() const;
  // The text is not copied; it must outlive the runs. It need not end with a NUL.
  void SetText(const char* buffer, int length);
  BOOL UsesElementSyntax() const;
  // TRUE (the default): a run walks the text's structure, taken apart once and kept for every run
  // over the same bytes. FALSE: a run reads the text tag by tag as it goes. Both write the same.
  void SetKeptStructure(BOOL kept);
  // The value SYNTHESIZE gave a macro, or null. Macros stay defined across runs.
  const std::string* FindMacro(const std::string& name) const;
  // Whether SYNTHESIZE defined any macro (most templates define none).
  bool HasMacros() const;

  // Text for the output; the base writes it to the output stream when there is one.
  virtual void OutputText(const char* text, int length);
  // The text of a value tag; FALSE when the name is no value tag.
  virtual BOOL GetTagText(const char* name, int argc, char** argv, std::string& text) = 0;
  // The truth of one IF operand.
  virtual BOOL EvaluateCondition(const char* name) = 0;
  // After the index-th pass (0 first) over a repeated tag's body: TRUE for one more pass.
  virtual BOOL NextIteration(const char* name, int argc, char** argv, int index) = 0;
  // An opening tag; FALSE rejects it. *repeat enters FALSE; TRUE asks for the body.
  virtual BOOL BeginTag(const char* name, int argc, char** argv, BOOL* repeat) = 0;
  // After the tag's body, whether or not the body was processed.
  virtual void EndTag(const char* name, int argc, char** argv) = 0;

  // A subclass that finds its tags by an id of its own names the id of a tag or IF operand name
  // here (-1: none, the default), so that a name is looked up once, when a text is taken apart,
  // instead of at every callback. The ids belong to TagIdSpace: the same name must give the same
  // id in every processor of one space. A null space (the default) takes no ids.
  virtual int TagIdOf(const char* name) const;
  virtual const void* TagIdSpace() const;

 protected:
  // elementSyntax TRUE: <tkx:...> tags; FALSE: <!--[...]--> tags.
  CTemplateProcessor(const char* buffer, int length, BOOL elementSyntax);

  // Inside a callback: the id TagIdOf gave `name` when the text was taken apart, when `name` is
  // the very text the walk hands to this callback (the tag's name, or the IF operand being
  // evaluated); -1 for any other text, and in runs that read the text as they go.
  int KeptTagId(const char* name) const { return name && name == walked_.name ? walked_.id : -1; }
  // Inside a callback, for the very text the walk hands over as a tag's name: 1 when the tag is
  // IF, 2 when it is SYNTHESIZE, 0 when it is neither, as the text was taken apart; -1 when that
  // is not known here (any other text, an IF operand, a run that reads the text as it goes).
  int KeptBuiltinTag(const char* name) const;

 private:
  friend class TemplateParser;
  // What KeptTagId and KeptBuiltinTag answer for: the walked name, its id and the kept piece of
  // the text it comes from (null for an IF operand or a run that reads as it goes).
  struct WalkedTag {
    const char* name = nullptr;
    int id = -1;
    const void* node = nullptr;
  };
  // An IF whose argument is taken apart: its truth into *repeat.
  BOOL RunIf(const IfExpression& expression, BOOL* repeat);
  // Answers the state it replaces.
  WalkedTag SetWalkedTag(const WalkedTag& walked) {
    const WalkedTag outer = walked_;
    walked_ = walked;
    return outer;
  }

  struct Impl;
  std::unique_ptr<Impl> impl_;
  WalkedTag walked_;
  // Set by HandleBuiltinTag when it wrote a value in place of the tag; the walk clears it before
  // each BeginTag, so that it answers for that tag only.
  bool wroteValue_ = false;
};

}  // namespace vlmimg
