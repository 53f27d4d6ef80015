// Fetches one URL through the protocol handler registered for its scheme
// (HKCR\PROTOCOLS\Handler\<scheme>) and writes the response's bytes to standard output.
//
//   tarvik-get [-m | --mime] [-o FILE | --output FILE] [-t SECONDS | --timeout SECONDS] URL
//
// The MIME type the handler reported goes to standard error as "Content-Type: <type>"; with
// --mime it goes to standard output instead and the bytes are not written (unless -o names a
// file). The URL is passed as given, so it must be fully encoded ("%20" for a space).
// Exit codes: 0 done, 1 usage, 2 no handler for the scheme, 3 the request failed, 4 the output
// could not be written.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/com/com.h"
#include "plat/web/protocol_client.h"

namespace {

enum Exit { kDone = 0, kUsage = 1, kNoHandler = 2, kRequestFailed = 3, kWriteFailed = 4 };

struct Options {
  bool mimeOnly = false;
  std::string output;
  unsigned timeoutSeconds = 60;
  std::string url;
};

void Usage() {
  std::fputs("usage: tarvik-get [-m|--mime] [-o|--output FILE] [-t|--timeout SECONDS] URL\n", stderr);
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "-m" || arg == "--mime") {
      options.mimeOnly = true;
    } else if ((arg == "-o" || arg == "--output") && more) {
      options.output = argv[++i];
    } else if ((arg == "-t" || arg == "--timeout") && more) {
      char* end = nullptr;
      const unsigned long seconds = std::strtoul(argv[++i], &end, 10);
      if (!end || *end || seconds == 0 || seconds > 3600) return false;
      options.timeoutSeconds = static_cast<unsigned>(seconds);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (options.url.empty()) {
      options.url = arg;
    } else {
      return false;
    }
  }
  return !options.url.empty();
}

bool WriteBytes(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

int Fetch(const Options& options) {
  const std::string scheme = plat::UrlScheme(options.url);
  plat::ComPtr<plat::IInternetProtocol> handler;
  const plat::HRESULT created = plat::CreateProtocolHandler(scheme, &handler);
  if (plat::FAILED(created)) {
    std::fprintf(stderr, "tarvik-get: no protocol handler for \"%s\" (0x%08" PRIX32 ")\n", scheme.c_str(),
                 static_cast<std::uint32_t>(created));
    return kNoHandler;
  }
  plat::ProtocolResponse response;
  const plat::HRESULT fetched = plat::FetchProtocolUrl(handler.Get(), options.url, &response,
                                                       options.timeoutSeconds * 1000u);
  handler.Reset();
  if (plat::FAILED(fetched)) {
    std::fprintf(stderr, "tarvik-get: the request failed (0x%08" PRIX32 ")\n", static_cast<std::uint32_t>(fetched));
    return kRequestFailed;
  }
  if (options.mimeOnly) {
    std::printf("%s\n", response.mimeType.c_str());
  } else {
    std::fprintf(stderr, "Content-Type: %s\n", response.mimeType.c_str());
  }
  if (!options.output.empty()) {
    std::FILE* file = std::fopen(options.output.c_str(), "wb");
    const bool written = file && WriteBytes(file, response.bytes);
    if (file && std::fclose(file) != 0) return kWriteFailed;
    if (!written) {
      std::fprintf(stderr, "tarvik-get: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
      return kWriteFailed;
    }
  } else if (!options.mimeOnly && !WriteBytes(stdout, response.bytes)) {
    return kWriteFailed;
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    Usage();
    return kUsage;
  }
  (void)plat::CoInitialize();
  const int code = Fetch(options);
  plat::CoUninitialize();
  return code;
}
