// Exports a catalog through one of the engine's export plug-ins, without the catalog program:
//
//   tarvik-export [options] CATALOG html|xml TARGET
//
// TARGET is the output folder of an HTML site or the file of an XML export. The plug-in is
// created through the registry (its ProgID), given this program as its host, all visible albums
// of the catalog (or --ids) and the options, and run. Progress goes to standard error.
#include <QGuiApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/catalog_plugin.h"
#include "export/unreadable_albums.h"
#include "export_host.h"
#include "plat/com/bstr.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/error_text.h"

using namespace plat;

namespace {

enum Exit {
  kDone = 0,
  kUsage = 1,
  kNoCatalog = 2,
  kNoPlugin = 3,
  kOptionRefused = 4,
  kExportFailed = 5,
  kCancelled = 6,
  kIncomplete = 7,
};

constexpr char kHelp[] =
    "usage: tarvik-export [options] CATALOG html|xml TARGET\n"
    "\n"
    "Exports the albums of CATALOG as an HTML site into the folder TARGET, or as one XML file\n"
    "TARGET, through the export plug-ins of the catalog engine (registered with regsvr).\n"
    "\n"
    "options:\n"
    "  -o, --option NAME=VALUE  set an option of the plug-in (repeatable); see --list-options\n"
    "      --ids ID[,ID...]     export only these albums (decimal, or hexadecimal with 0x)\n"
    "      --owner NAME         the catalog owner's name (the HTML site's default title)\n"
    "      --list-options       print the plug-in's option names and exit\n"
    "  -q, --quiet              no status or progress output\n"
    "  -h, --help               this text\n"
    "\n"
    "The XML file is replaced only when it is complete; Ctrl+C cancels and leaves it as it was.\n"
    "A missing site folder is created (one level). Without -o Template=FILE or -o Preset=NAME the\n"
    "site takes the catalog pages' theme (the installed default theme unless another was chosen).\n"
    "The finished site opens in the browser only with -o PreviewIndex=1.\n"
    "\n"
    "An album whose record in the catalog is damaged is left out; the export goes on with the\n"
    "others and at the end lists the albums it could not read on standard error (also with -q).\n"
    "\n"
    "exit codes: 0 done, 1 usage, 2 the catalog cannot be opened, 3 the plug-in is not available,\n"
    "4 an option was refused, 5 the export failed, 6 cancelled, 7 done, but some albums could not\n"
    "be read and are missing from the export.\n";

struct Options {
  std::string catalog;
  std::string kind;
  std::string target;
  std::vector<std::pair<std::string, std::string>> pluginOptions;
  std::vector<DWORD> ids;
  bool idsGiven = false;
  std::string owner;
  bool listOptions = false;
  bool quiet = false;
  bool help = false;
};

bool ParseIds(const std::string& text, std::vector<DWORD>* ids) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    if (item.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(item.c_str(), &end, 0);
    if (errno || !end || *end || value > 0xFFFFFFFFull || item[0] == '-') return false;
    ids->push_back(static_cast<DWORD>(value));
    start = comma + 1;
  }
  return !ids->empty();
}

bool ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--list-options") {
      options.listOptions = true;
    } else if ((arg == "-o" || arg == "--option") && more) {
      const std::string pair = argv[++i];
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) return false;
      options.pluginOptions.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (arg == "--ids" && more) {
      options.idsGiven = true;
      if (!ParseIds(argv[++i], &options.ids)) return false;
    } else if (arg == "--owner" && more) {
      options.owner = argv[++i];
    } else if (arg == "--") {
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (options.help) return true;
  if (options.listOptions ? positional.size() < 2 || positional.size() > 3 : positional.size() != 3) return false;
  options.catalog = positional[0];
  options.kind = positional[1];
  if (positional.size() > 2) options.target = positional[2];
  return options.kind == "html" || options.kind == "xml";
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(hr));
  return text;
}

// All visible albums in storage order. A part of the catalog whose ids cannot be listed (a
// bucket with a damaged directory) costs only its own albums: the others are listed, and
// *damage receives the listing's failure.
HRESULT ListAllAlbums(tarvik::ICatalogDatabase* db, std::vector<DWORD>* ids, HRESULT* damage) {
  *damage = S_OK;
  ComPtr<tarvik::ICatalogDiscs> discs;
  HRESULT hr = db->QueryInterface(tarvik::IID_ICatalogDiscs, discs.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  hr = discs->ListDiscIds(nullptr, &count);
  if (SUCCEEDED(hr)) {
    ids->assign(count, 0);
    hr = discs->ListDiscIds(ids->data(), &count);
    if (SUCCEEDED(hr)) ids->resize(std::min<std::size_t>(count, ids->size()));
  }
  if (SUCCEEDED(hr)) return hr;
  // The same listing through the database interface, which counts what it could list also when
  // a part could not be read.
  const HRESULT listed = hr;
  DWORD first = 0;
  count = 0;
  // E_FAIL: a bucket's directory does not read. Any other failure that listed nothing is the
  // catalog's, not a bucket's.
  auto damaged = [](HRESULT result, DWORD listedCount) {
    return FAILED(result) && (listedCount > 0 || result == E_FAIL);
  };
  hr = db->ListIds(2, FALSE, 1, &first, &count);
  if (!damaged(hr, count)) return listed;
  ids->assign(std::max<DWORD>(count, 1), 0);
  hr = db->ListIds(2, FALSE, static_cast<DWORD>(ids->size()), ids->data(), &count);
  if (!damaged(hr, count)) return listed;
  ids->resize(std::min<std::size_t>(count, ids->size()));
  *damage = hr;
  return S_OK;
}

// The report of an export that went past what it could not read.
void PrintIncomplete(const std::string& report) {
  std::fprintf(stderr, "tarvik-export: %s", report.c_str());
  if (!report.empty() && report.back() != '\n') std::fputc('\n', stderr);
}

int Export(const Options& options) {
  ComPtr<tarvik::ICatalogDatabase> db;
  HRESULT hr = CreateInstance(tarvik::kTarvikDatabaseProgId, &db);
  if (SUCCEEDED(hr)) hr = db->Open(Utf8ToUtf16(options.catalog).c_str(), TRUE);
  if (FAILED(hr)) {
    // The sentence the suite's programs give for the code (a damaged file, a missing one, one in
    // use), then the code itself for a report.
    std::string reason;
    vlmapi::GetErrorText(hr, &reason);
    std::fprintf(stderr, "tarvik-export: cannot open the catalog %s: %s (%s)\n", options.catalog.c_str(),
                 reason.c_str(), Hex(hr).c_str());
    return kNoCatalog;
  }
  std::vector<DWORD> ids = options.ids;
  HRESULT listingDamage = S_OK;
  if (!options.idsGiven && FAILED(hr = ListAllAlbums(db.Get(), &ids, &listingDamage))) {
    std::fprintf(stderr, "tarvik-export: cannot list the albums (%s)\n", Hex(hr).c_str());
    return kNoCatalog;
  }

  const char* progId = options.kind == "html" ? tarvik::kHTMLPluginProgId : tarvik::kXMLPluginProgId;
  ComPtr<tarvik::ICatalogPlugin> plugin;
  hr = CreateInstance(progId, &plugin);
  ComPtr<tarvik::IPluginOptions> pluginOptions;
  if (SUCCEEDED(hr)) hr = plugin->QueryInterface(tarvik::IID_IPluginOptions, pluginOptions.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) {
    std::fprintf(stderr, "tarvik-export: the %s export plug-in (%s) is not available (%s); register the engine with regsvr\n",
                 options.kind.c_str(), progId, Hex(hr).c_str());
    return kNoPlugin;
  }
  if (options.listOptions) {
    Bstr names;
    if (SUCCEEDED(pluginOptions->ListOptions(names.ReleaseAndGetAddressOf()))) std::printf("%s\n", BstrToUtf8(names.Get()).c_str());
    return kDone;
  }

  auto host = vlmexport::CExportHost::Make(db.Get(), ids, options.quiet ? nullptr : stderr);
  host->SetOwnerName(options.owner);
  (void)plugin->SetHost(host.Get());
  // No page of this host comes before the plug-in's (there is no wizard at all).
  (void)plugin->SetHostFlags(tarvik::kHostFlagNoPageBefore);
  hr = plugin->SetSource(db.Get(), static_cast<DWORD>(ids.size()), ids.data());
  if (FAILED(hr)) {
    std::fprintf(stderr, "tarvik-export: the plug-in refused the selection (%s)\n", Hex(hr).c_str());
    return kExportFailed;
  }
  // A site goes into a folder: one level is made, as the wizard's page makes it after asking.
  if (options.kind == "html") {
    struct stat st {};
    if (::stat(options.target.c_str(), &st) != 0) {
      if (::mkdir(options.target.c_str(), 0777) != 0) {
        std::fprintf(stderr, "tarvik-export: cannot create the folder %s: %s\n", options.target.c_str(), std::strerror(errno));
        return kExportFailed;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "tarvik-export: %s is not a folder\n", options.target.c_str());
      return kExportFailed;
    }
  }
  std::vector<std::pair<std::string, std::string>> settings;
  // A site opens in the browser only when asked for (-o PreviewIndex=1): a command may run from a
  // script, over ssh or on a machine without a desktop.
  if (options.kind == "html") settings.emplace_back("PreviewIndex", "0");
  settings.insert(settings.end(), options.pluginOptions.begin(), options.pluginOptions.end());
  settings.emplace_back(options.kind == "html" ? "Path" : "TargetPath", options.target);
  for (const auto& [name, value] : settings) {
    hr = pluginOptions->SetOption(name.c_str(), value.c_str());
    if (FAILED(hr)) {
      std::fprintf(stderr, "tarvik-export: option %s=%s: %s (%s)\n", name.c_str(), value.c_str(),
                   hr == tarvik::DISP_E_UNKNOWNNAME ? "unknown option" : "value refused", Hex(hr).c_str());
      return kOptionRefused;
    }
  }

  vlmexport::CancelOnInterrupt();
  hr = plugin->Run();
  if (hr == tarvik::kExportIncomplete || (SUCCEEDED(hr) && listingDamage != S_OK)) {
    // The XML file is the host's own: its writer has the report; the site's is the plug-in's.
    std::string report;
    if (hr == tarvik::kExportIncomplete) {
      Bstr text;
      if (options.kind == "html" && plugin->GetLastError(text.ReleaseAndGetAddressOf()) == S_OK)
        report = BstrToUtf8(text.Get());
      if (report.empty()) report = host->LastError();
    }
    report += tarvik::UnreadableAlbumsReport({}, listingDamage);
    PrintIncomplete(report);
    return kIncomplete;
  }
  if (SUCCEEDED(hr)) return kDone;
  if (host->QueryCancel() == 1 || hr == E_ABORT) {
    std::fprintf(stderr, "tarvik-export: cancelled\n");
    return kCancelled;
  }
  Bstr text;
  std::string reason;
  if (plugin->GetLastError(text.ReleaseAndGetAddressOf()) == S_OK) reason = BstrToUtf8(text.Get());
  if (reason.empty()) reason = host->LastError();
  std::fprintf(stderr, "tarvik-export: the export failed (%s)%s%s\n", Hex(hr).c_str(), reason.empty() ? "" : ": ",
               reason.c_str());
  return kExportFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fputs(kHelp, stderr);
    return kUsage;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  // The plug-ins' pages and the HTML engine's pictures need a GUI application object, never a
  // screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  (void)CoInitialize();
  const int code = Export(options);
  CoUninitialize();
  return code;
}
