/*
 * Runs the HTML export and holds its options, whether they come from the wizard pages or by name
 * through SetOption. Both routes fill the same settings_, while options starting with "$" are
 * collected apart in styleValues_. RunExport works on a copy: it settles the template, the
 * settings section and the style model, applies the collected style values, and then hands
 * everything to the engine with a link back to the host. Options must therefore be set before
 * RunExport, which is also where a style value is first checked against the model.
 */
#include "export/html_plugin.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "views/catalog_template_page.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/error_codes.h"

using namespace plat;

namespace tarvik {

namespace {

constexpr unsigned kStrBadStyleValue = 8124;  // %1 the variable, %2 the value
constexpr unsigned kStrPresetNotFound = 8125;  // %1 the preset
constexpr unsigned kStrNoDefaultTemplate = 8126;  // %1 the default template's path

// The option names, in the order ListOptions gives them.
constexpr const char* kOptionNames[] = {"Template",  "CSS",        "Preset",       "Path",        "MediaFolder",
                                        "Extension", "SiteTitle",  "CustomHead",   "RelativePath", "PreviewIndex"};

// Accepts "0", "1", "true" and "false", the words in either case. Anything else, such as "yes" or
// an empty text, is refused and leaves *flag as it was.
bool ParseFlag(const char* value, bool* flag) {
  if (std::strcmp(value, "0") == 0 || AsciiLowered(value) == "false") {
    *flag = false;
    return true;
  }
  if (std::strcmp(value, "1") == 0 || AsciiLowered(value) == "true") {
    *flag = true;
    return true;
  }
  return false;
}

bool ParseNumber(const std::string& text, DWORD* number) {
  // Ten digits are enough for any DWORD, and with this limit the 64-bit sum cannot overflow.
  // "4294967295" is accepted and "4294967296" fails the range test below; signs and blanks are
  // refused.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *number = static_cast<DWORD>(value);
  return true;
}

// "#RRGGBB" as the model keeps colours (0x00BBGGRR).
bool ParseColour(const std::string& text, DWORD* colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  DWORD rgb = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const int digit = AsciiHexValue(text[i]);
    if (digit < 0) return false;
    // The digits are gathered as 0xRRGGBB, then the outer bytes change places: "#123456" is first
    // 0x123456 and ends as 0x563412.
    rgb = rgb << 4 | static_cast<DWORD>(digit);
  }
  *colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  return true;
}

// Sets one variable of the model from its option text; false when the model has no such
// variable or the text does not fit its type.
bool SetStyleValue(vlmimg::StyleNode* model, const std::string& name, const std::string& value) {
  vlmimg::StyleNode* node = vlmimg::FindStyleVariable(name.c_str(), static_cast<int>(name.size()), model);
  if (!node) return false;
  switch (node->type) {
    case vlmimg::kStyleBool:
    case vlmimg::kStyleBoolGroup: {
      bool flag = false;
      if (!ParseFlag(value.c_str(), &flag)) return false;
      node->value = flag ? 1 : 0;
      return true;
    }
    case vlmimg::kStyleInt:
      // A refused text leaves the node's old value in place, because the parser writes only on
      // success.
      return ParseNumber(value, &node->value);
    case vlmimg::kStyleColor:
      return ParseColour(value, &node->value);
    case vlmimg::kStyleFont:
    case vlmimg::kStyleField: {
      // The copy is made before the old text is freed, so the node still has a valid text if
      // memory runs out. It comes from malloc because node texts are released with free.
      char* copy = strdup(value.c_str());
      if (!copy) throw std::bad_alloc();
      std::free(node->text);
      node->text = copy;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// The host as the engine sees it.
class CHTMLPlugin::HostLink final : public IHtmlExportHost {
 public:
  // The methods below use Host() without a null test, except through AskHostOwnerName. RunExport
  // therefore passes this link to the engine only when there is a host.
  explicit HostLink(CHTMLPlugin* plugin) : plugin_(plugin) {}
  void SetStatusText(const std::string& text) override {
    const std::u16string wide = Utf8ToUtf16(text);
    (void)plugin_->Host()->SetStatusText(wide.c_str());
  }
  void SetProgress(DWORD done, DWORD total) override { (void)plugin_->Host()->SetProgress(done, total); }
  bool QueryCancel() override { return plugin_->Host()->QueryCancel() == 1; }
  std::string OwnerName() override {
    std::string name;
    return plugin_->AskHostOwnerName(&name) ? name : std::string();
  }

 private:
  CHTMLPlugin* plugin_;
};

CHTMLPlugin::CHTMLPlugin(ServerModule* module)
    : CCatalogPluginBase(module), templatePage_(kHtmlSection, this), optionsPage_(this), htmlOptionsPage_(this) {
  SetKindWord(kKindBit1);
  SetName(LoadString(kStrHtmlPluginName));
  SetDescription(LoadString(kStrHtmlPluginDescription));
  // The pages are members registered by address, in the order in which the wizard's steps build on
  // each other: template, its style values, then the output options.
  AddPage(&templatePage_);
  AddPage(&optionsPage_);
  AddPage(&htmlOptionsPage_);
}

CHTMLPlugin::~CHTMLPlugin() = default;

HRESULT CHTMLPlugin::RunExport() {
  // The text of an earlier run says nothing about this one.
  SetLastErrorText(std::string());
  // Template, section and style sheet found below go into the copy, so settings_ keeps what the
  // caller set. The style model is a pointer, however: if the wizard supplied one, the copy shares
  // that tree.
  HtmlExportSettings run = settings_;
  // A preset named by option stands for its template, style sheet and saved style values.
  if (!run.presetName.empty() && run.templatePath.empty()) {
    std::string templatesFolder;
    vlmimg::GetTemplatesFolder(templatesFolder);
    TemplateEntry preset;
    if (!FindPreset(templatesFolder, run.presetName, &preset)) {
      SetLastErrorText(FormatPlaceholders(LoadString(kStrPresetNotFound), run.presetName));
      return E_INVALIDARG;
    }
    run.templatePath = preset.templatePath;
    run.settingsSection = preset.settingsSection;
    // A style sheet set by option takes precedence over the one saved in the preset.
    if (run.styleSheetPath.empty()) run.styleSheetPath = preset.styleSheetPath;
  }
  // A host that names neither (tarvik-export without -o Template=) gets the pages' theme: the
  // default theme of the templates folder unless the user chose another.
  if (run.templatePath.empty()) {
    run.templatePath = GetThemeTemplatePath();
    // Checked here so that the caller gets a message with the path, before any model is loaded or
    // the engine starts.
    if (!IsReadableTemplateFile(run.templatePath)) {
      SetLastErrorText(FormatPlaceholders(LoadString(kStrNoDefaultTemplate), run.templatePath));
      return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    }
  }
  // A template named by option keeps the style values the wizard stored for it.
  if (run.settingsSection.empty() && !run.templatePath.empty())
    run.settingsSection = TemplateSettingsSection(run.templatePath);
  // Owns a model loaded just for this run. It is declared before the engine so that it outlives
  // it.
  vlmimg::StyleModelPtr ownModel;
  if (!run.styleModel) {
    ownModel = LoadExportStyleModel(run.templatePath, run.settingsSection);
    run.styleModel = ownModel.get();
  }
  for (const auto& [name, value] : styleValues_) {
    // A "$" option for a template without a style model is an error too. The first value that does
    // not fit ends the run before the engine is created.
    if (!run.styleModel || !SetStyleValue(run.styleModel, name, value)) {
      SetLastErrorText(FormatPlaceholders(LoadString(kStrBadStyleValue), name, value));
      return E_INVALIDARG;
    }
  }
  HostLink hostLink(this);
  CHtmlExportEngine engine(Source(), RecordIds(), run, Host() ? &hostLink : nullptr);
  // Lets ReportFileProgress reach the engine while Run is working.
  engine_ = &engine;
  std::string errorText;
  const HRESULT result = engine.Run(&errorText);
  engine_ = nullptr;
  if (!errorText.empty()) SetLastErrorText(errorText);
  return result;
}

void CHTMLPlugin::ReportFileProgress(const std::string& path) {
  if (engine_) engine_->ReportFileProgress(path);
}

void CHTMLPlugin::CheckCancel() {
  // Only an answer of exactly 1 counts as cancelled. The exception unwinds out of whatever work
  // called this.
  if (Host() && Host()->QueryCancel() == 1) throw vlmimg::COleException(E_ABORT, "the export was cancelled");
}

HRESULT CHTMLPlugin::SetOption(const char* name, const char* value) {
  if (!name || !value) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    const std::string option = name;
    // "$width" is kept under "width", and setting it again replaces the earlier value. It is not
    // checked here, since the template that defines the variable may be set later. A lone "$"
    // falls through and is an unknown name.
    if (option.size() > 1 && option[0] == '$') {
      styleValues_[option.substr(1)] = value;
      return S_OK;
    }
    bool flag = false;
    if (option == "Template") {
      settings_.templatePath = value;
    } else if (option == "CSS") {
      settings_.styleSheetPath = value;
    } else if (option == "Preset") {
      settings_.presetName = value;
    } else if (option == "Path") {
      settings_.outputFolder = value;
    } else if (option == "MediaFolder") {
      settings_.mediaFolder = value;
    } else if (option == "Extension") {
      settings_.extension = value;
    } else if (option == "SiteTitle") {
      settings_.siteTitle = value;
    } else if (option == "CustomHead") {
      settings_.customHead = value;
    } else if (option == "RelativePath") {
      if (!ParseFlag(value, &flag)) return E_INVALIDARG;
      settings_.relativePath = flag;
    } else if (option == "PreviewIndex") {
      if (!ParseFlag(value, &flag)) return E_INVALIDARG;
      settings_.openInBrowser = flag;
    } else {
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  });
}

HRESULT CHTMLPlugin::GetOption(const char* name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!name) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    const std::string option = name;
    std::string text;
    if (option.size() > 1 && option[0] == '$') {
      const auto found = styleValues_.find(option.substr(1));
      if (found == styleValues_.end()) return DISP_E_UNKNOWNNAME;
      text = found->second;
    } else if (option == "Template") {
      text = settings_.templatePath;
    } else if (option == "CSS") {
      text = settings_.styleSheetPath;
    } else if (option == "Preset") {
      text = settings_.presetName;
    } else if (option == "Path") {
      text = settings_.outputFolder;
    } else if (option == "MediaFolder") {
      text = settings_.mediaFolder;
    } else if (option == "Extension") {
      text = settings_.extension;
    } else if (option == "SiteTitle") {
      text = settings_.siteTitle;
    } else if (option == "CustomHead") {
      text = settings_.customHead;
    } else if (option == "RelativePath") {
      // Flags come back as "1" or "0", however they were spelled when set.
      text = settings_.relativePath ? "1" : "0";
    } else if (option == "PreviewIndex") {
      text = settings_.openInBrowser ? "1" : "0";
    } else {
      return DISP_E_UNKNOWNNAME;
    }
    *value = SysAllocStringUtf8(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CHTMLPlugin::ListOptions(BSTR* names) {
  if (!names) return E_POINTER;
  std::string text;
  // Each name is followed by a newline, the last one included: "Template\nCSS\n" and so on. The
  // "$" options are not listed. A new option has to be added to kOptionNames, SetOption and
  // GetOption alike.
  for (const char* name : kOptionNames) text.append(name).append("\n");
  *names = SysAllocStringUtf8(text);
  return *names ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tarvik
