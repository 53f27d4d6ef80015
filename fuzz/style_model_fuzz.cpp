// Style-model headers of outside templates, and "$" substitution of a page with the model that
// came out of the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  // The bytes up to the first NUL are the header, the rest is a page body.
  const void* nul = std::memchr(data, 0, size);
  const std::size_t split = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - data) : size;
  vlmimg::StyleModelHeader header;
  vlmimg::StyleParseError error;
  vlmimg::ParseStyleModelHeader(text, split, &header, &error);
  vlmimg::StyleModelPtr model(header.root);
  vlmimg::ResetStyleModel(model.get());
  vlmimg::FindStyleVariable(text, int(split < 16 ? split : 16), model.get());

  const std::size_t bodyLength = split < size ? size - split - 1 : 0;
  char* body = static_cast<char*>(std::malloc(bodyLength + 1));
  std::memcpy(body, text + size - bodyLength, bodyLength);
  body[bodyLength] = '\0';
  int length = int(bodyLength);
  vlmimg::CTemplateFile file;
  file.ExpandVariables(&body, &length, model.get(), 0);
  std::free(body);
  return 0;
}
