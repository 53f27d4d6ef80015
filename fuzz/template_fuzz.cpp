// Template texts from outside (user templates and downloaded themes) through the engine in both
// tag syntaxes, with a processor that answers loops, conditions and value tags.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vlmimg/template_processor.h"

namespace {

class FuzzProcessor : public vlmimg::CTemplateProcessor {
 public:
  FuzzProcessor(const char* text, int length, bool element) : CTemplateProcessor(text, length, element) {
    SetName("fuzz.tkx");
  }
  std::size_t written = 0;

  void OutputText(const char*, int length) override { written += std::size_t(length); }
  vlmimg::BOOL GetTagText(const char* name, int argc, char**, std::string& text) override {
    if (name[0] == 'e') return plat::TRUE;  // empty value: the body is its fallback
    if (name[0] == 'v') {
      text = std::to_string(argc);
      return plat::TRUE;
    }
    return plat::FALSE;
  }
  vlmimg::BOOL EvaluateCondition(const char* name) override { return name[0] == 'y'; }
  vlmimg::BOOL NextIteration(const char* name, int, char**, int index) override {
    return name[0] == 'l' && index < 2;  // loops run three times at most
  }
  vlmimg::BOOL BeginTag(const char* name, int argc, char** argv, vlmimg::BOOL* repeat) override {
    if (HandleBuiltinTag(name, argc, argv, repeat)) return plat::TRUE;
    if (name[0] == 'x') ThrowError("Undefined tag");
    *repeat = name[0] == 'l' || name[0] == 's';
    return name[0] != 'u';
  }
  void EndTag(const char*, int, char**) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  for (bool element : {true, false}) {
    FuzzProcessor p(text, int(size), element);
    if (!p.Run()) {
      std::string page;
      p.GetErrorPage(page);
    }
  }
  return 0;
}
