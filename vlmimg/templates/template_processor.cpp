// The processor object: run control, built-in tags and the error page.
#include "vlmimg/template_processor.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"

#include "template_parser.h"

namespace vlmimg {
namespace {

using plat::IsAsciiAlnum;
using plat::IsAsciiLetter;

// Operands and operators must alternate up to the end of the argument; each early return leaves
// `valid` false. "a&&b" reads "a", steps over both "&" and reads "b"; "a&b" is refused because the
// operator must be doubled.
IfExpression ParseIf(const std::string& arg) {
  IfExpression e;
  std::size_t i = 0;
  if (arg[0] == '!') {
    e.negate = true;
    i = 1;
    if (arg.size() == 1) {
      e.valid = e.bareNegation = true;
      return e;
    }
  }
  for (;;) {
    const std::size_t start = i;
    while (i < arg.size() && IsAsciiAlnum(arg[i])) ++i;
    e.operands.push_back(plat::AsciiLowered(arg.substr(start, i - start)));
    if (i == arg.size()) break;
    const char c = arg[i];
    if ((c != '&' && c != '|') || i + 1 >= arg.size() || arg[i + 1] != c) return e;
    // One argument holds one kind of operator, and negation goes with a single operand only:
    // "a&&b||c" and "!a&&b" are both refused, so no precedence has to be defined.
    if (e.negate || (e.op && e.op != c)) return e;
    e.op = c;
    i += 2;
  }
  e.valid = true;
  return e;
}

}  // namespace

IfExpression ParseIfExpression(const std::string& arg, const CTemplateProcessor& processor) {
  IfExpression e = ParseIf(arg);
  // A null id space means the processor gives out no ids, so it is not asked and the operands get
  // -1. The three lists stay parallel: RunIf reads them with one index.
  const bool ids = processor.TagIdSpace() != nullptr;
  for (const std::string& operand : e.operands) {
    e.operandIds.push_back(ids ? processor.TagIdOf(operand.c_str()) : -1);
    // Only an operand that is exactly "0" or "1" is a constant; "10" counts as a name and goes to
    // the condition callback.
    e.constants.push_back(operand == "0" || operand == "1" ? operand[0] : 0);
  }
  return e;
}

namespace {

// Marked transparent so that a lookup by string_view needs no temporary string. It hashes stored
// keys through string_view as well, which keeps both forms of a key on the same hash.
struct IfKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A page evaluates the same few IF arguments over and over; each is taken apart once per thread
// and id space. Kept expressions are never dropped, so that a reference stays good while
// conditions are evaluated (a callback may run another template); past the limit they go to
// `scratch`.
const IfExpression& ParsedIf(const char* arg, const CTemplateProcessor& processor, IfExpression* scratch) {
  constexpr std::size_t kKeptExpressions = 4096;
  using Known = std::unordered_map<std::string, IfExpression, IfKeyHash, std::equal_to<>>;
  thread_local std::unordered_map<const void*, Known> spaces;
  thread_local std::size_t kept = 0;
  // Operand ids are part of the kept result, so an argument parsed for one id space must not serve
  // another. Processors without ids share the null key, where the ids are -1 throughout.
  Known& known = spaces[processor.TagIdSpace()];
  const std::string_view key(arg);
  const auto it = known.find(key);
  if (it != known.end()) return it->second;
  // The limit counts the expressions of all id spaces on this thread together. Past it, the result
  // lives in the caller's `scratch` and is good only as long as that object.
  if (kept >= kKeptExpressions) {
    *scratch = ParseIfExpression(std::string(key), processor);
    return *scratch;
  }
  ++kept;
  return known.emplace(std::string(key), ParseIfExpression(std::string(key), processor)).first->second;
}

// Expects a non-null string. An empty one fails at the first test, since its terminator is no
// letter.
bool ValidMacroName(const char* s) {
  if (!IsAsciiLetter(s[0])) return false;
  for (const char* p = s; *p; ++p)
    if (!IsAsciiAlnum(*p)) return false;
  return true;
}

}  // namespace

CTemplateParserException::CTemplateParserException(std::string message, std::string context)
    : message_(std::move(message)), context_(std::move(context)) {}
CTemplateParserException::~CTemplateParserException() = default;

CTemplateRunError::CTemplateRunError(HRESULT code, const std::string& what) : std::runtime_error(what), code_(code) {}
CTemplateRunError::~CTemplateRunError() = default;

// Neither the text buffer nor the output stream is owned; both must outlive the runs that use
// them. The error fields describe the latest Run, while macros stay from one Run to the next.
struct CTemplateProcessor::Impl {
  const char* buffer = nullptr;
  int length = 0;
  plat::ByteStream* output = nullptr;
  std::string name;
  bool elementSyntax = true;
  bool keptStructure = true;
  std::unordered_map<std::string, std::string> macros;
  HRESULT errorCode = plat::S_OK;
  std::string errorMessage;
  std::string errorContext;
};

CTemplateProcessor::CTemplateProcessor(const char* buffer, int length, BOOL elementSyntax)
    : impl_(std::make_unique<Impl>()) {
  SetText(buffer, length);
  impl_->elementSyntax = elementSyntax != plat::FALSE;
}

CTemplateProcessor::~CTemplateProcessor() = default;

// Turns whatever the walk throws into an error code and FALSE, so that no exception from the walk
// gets past this call. Output written before the error is not taken back.
BOOL CTemplateProcessor::Run() {
  Impl& d = *impl_;
  d.errorCode = plat::S_OK;
  d.errorMessage.clear();
  d.errorContext.clear();
  try {
    TemplateParser(*this, d.buffer, std::size_t(d.length), d.elementSyntax, d.name).Parse(d.keptStructure);
    return plat::TRUE;
  } catch (const CTemplateParserException& e) {
    d.errorCode = plat::VLM_E_TEMPLATE;
    d.errorMessage = e.Message();
    d.errorContext = e.Context();
  } catch (const CTemplateRunError& e) {
    d.errorCode = e.Code();
    d.errorMessage = e.what();
  } catch (const std::bad_alloc&) {
    d.errorCode = plat::E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    d.errorCode = plat::E_UNEXPECTED;
    d.errorMessage = e.what();
  } catch (...) {
    d.errorCode = plat::E_UNEXPECTED;
  }
  return plat::FALSE;
}

// Does not return: callers rely on the throw to skip the code after a failed check. The context is
// left empty here.
void CTemplateProcessor::ThrowError(const char* message) const {
  throw CTemplateParserException(plat::Format("%s in %s", message ? message : "", impl_->name.c_str()), {});
}

// TRUE means the tag was handled, FALSE that neither a macro nor GetTagText knows it. `repeat` is
// set when the tag's body is to be written; an IF sets it either way, other tags only raise it.
BOOL CTemplateProcessor::HandleBuiltinTag(const char* name, int argc, char** argv, BOOL* repeat) {
  // A tag of a kept text was told apart when the text was taken apart, and an IF's argument with
  // it: neither is looked at again on every page.
  const auto* node = name && name == walked_.name ? static_cast<const TemplateParser::Node*>(walked_.node) : nullptr;
  int builtin = kKeptNoBuiltin;
  if (node) {
    builtin = node->builtin;
  } else {
    const std::string_view tag(name ? name : "");
    if (plat::EqualsAsciiNoCase(tag, "if"))
      builtin = kKeptIf;
    else if (plat::EqualsAsciiNoCase(tag, "synthesize"))
      builtin = kKeptSynthesize;
  }
  if (builtin == kKeptIf) {
    // The test for an empty argument also upholds the precondition of ParseIfExpression, which
    // looks at the first character straight away.
    if (argc != 1 || !argv[0] || !argv[0][0]) ThrowError("Incorrect IF syntax");
    // The kept argument serves while the callback hands on what the text says.
    if (node && node->ifExpression && std::strcmp(node->args[0].c_str(), argv[0]) == 0)
      return RunIf(*node->ifExpression, repeat);
    // Has to outlive RunIf, because ParsedIf may return a reference to it.
    IfExpression scratch;
    return RunIf(ParsedIf(argv[0], *this, &scratch), repeat);
  }
  if (builtin == kKeptSynthesize) {
    if (argc != 2 || !argv[0] || !argv[1] || !ValidMacroName(argv[0])) ThrowError("Incorrect SYNTHESIZE syntax");
    // A second definition of the same name replaces the first.
    impl_->macros[argv[0]] = argv[1];
    return plat::TRUE;
  }
  std::string text;
  // Most templates define no macros: no name needs to be looked for then.
  const std::string* macro = impl_->macros.empty() ? nullptr : FindMacro(name ? name : "");
  if (macro) {
    text = *macro;
  } else if (!GetTagText(name, argc, argv, text)) {
    return plat::FALSE;
  }
  // A tag with text writes it in place of its body; one with empty text asks for the body instead,
  // which so acts as the default.
  if (!text.empty()) {
    OutputText(text.data(), int(text.size()));
    wroteValue_ = true;
  } else {
    *repeat = plat::TRUE;
  }
  return plat::TRUE;
}

// Evaluates from left to right and stops once the outcome is settled: "a||b" with a true never
// asks for b. For "!a" with a true, the result equals `negate`, so `repeat` becomes FALSE.
BOOL CTemplateProcessor::RunIf(const IfExpression& e, BOOL* repeat) {
  if (!e.valid) ThrowError("Incorrect IF syntax");
  if (e.bareNegation) {
    *repeat = plat::TRUE;
    return plat::TRUE;
  }
  bool result = e.op != '|';
  for (std::size_t k = 0; k < e.operands.size(); ++k) {
    bool v = e.constants[k] == '1';
    if (!e.constants[k]) {
      const std::string& operand = e.operands[k];
      // While the callback runs, the operand stands as the walked tag, which lets its id be found
      // by name. The null node keeps it from being taken for a kept tag. The outer tag is put back
      // on both the normal and the throwing path, as the walk still needs it.
      const WalkedTag outer = SetWalkedTag({operand.c_str(), e.operandIds[k], nullptr});
      try {
        v = EvaluateCondition(operand.c_str()) != plat::FALSE;
      } catch (...) {
        SetWalkedTag(outer);
        throw;
      }
      SetWalkedTag(outer);
    }
    result = v;
    if ((e.op == '|' && v) || (e.op != '|' && !v)) break;
  }
  *repeat = (result != e.negate) ? plat::TRUE : plat::FALSE;
  return plat::TRUE;
}

// The defaults give no ids. An override must return the same space only where names have the same
// ids, since ParsedIf reuses ids across processors that share a space.
int CTemplateProcessor::TagIdOf(const char*) const { return -1; }
const void* CTemplateProcessor::TagIdSpace() const { return nullptr; }

// -1 means that nothing is known about the name and the caller must compare it itself; 0 means
// that it is known to be no built-in.
int CTemplateProcessor::KeptBuiltinTag(const char* name) const {
  if (!name || name != walked_.name || !walked_.node) return -1;
  return static_cast<const TemplateParser::Node*>(walked_.node)->builtin;
}

void CTemplateProcessor::GetErrorPage(std::string& out) const {
  // The message carries the template's name, a path the user chose: it is escaped like the
  // context so that no name can put markup into the page.
  const std::string message = EscapeTemplateHtml(impl_->errorMessage.data(), impl_->errorMessage.size());
  out = plat::Format("<html><body><h2>Template error</h2><p>%s</p><pre>%s</pre></body></html>", message.c_str(),
                     impl_->errorContext.c_str());
}

HRESULT CTemplateProcessor::GetErrorCode() const { return impl_->errorCode; }
const std::string& CTemplateProcessor::GetErrorMessage() const { return impl_->errorMessage; }
const std::string& CTemplateProcessor::GetErrorContext() const { return impl_->errorContext; }
void CTemplateProcessor::SetOutput(plat::ByteStream* output) { impl_->output = output; }
plat::ByteStream* CTemplateProcessor::GetOutput() const { return impl_->output; }
void CTemplateProcessor::SetName(const std::string& name) { impl_->name = name; }
const std::string& CTemplateProcessor::GetName() const { return impl_->name; }

// Keeps the pointer without copying the text. A null buffer or a negative length becomes length 0,
// which matters because Run converts the length to an unsigned size.
void CTemplateProcessor::SetText(const char* buffer, int length) {
  impl_->buffer = buffer;
  impl_->length = (buffer && length > 0) ? length : 0;
}

void CTemplateProcessor::SetKeptStructure(BOOL kept) { impl_->keptStructure = kept != plat::FALSE; }

BOOL CTemplateProcessor::UsesElementSyntax() const { return impl_->elementSyntax ? plat::TRUE : plat::FALSE; }

bool CTemplateProcessor::HasMacros() const { return !impl_->macros.empty(); }

// The pointer leads into the map: a later SYNTHESIZE of the same name changes the string behind
// it.
const std::string* CTemplateProcessor::FindMacro(const std::string& name) const {
  if (impl_->macros.empty()) return nullptr;
  const auto it = impl_->macros.find(name);
  return it == impl_->macros.end() ? nullptr : &it->second;
}

// Without an output stream the text is dropped silently, and the run goes on.
void CTemplateProcessor::OutputText(const char* text, int length) {
  if (length > 0 && impl_->output) impl_->output->Write(text, std::size_t(length));
}

}  // namespace vlmimg
