/*
 * Opens a help page, named by a plain topic word, in the browser. ShowHelpTopic checks the topic,
 * joins it to the folder from GetHelpFolder, makes sure the page exists and hands its file URL to
 * vlmimg::OpenUrl. The folder is shared state under g_folderLock; while none is set, the help
 * folder beside the program serves.
 */
#include "vlmapi/help.h"

#include <QString>
#include <QUrl>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "appservices/api_log.h"
#include "plat/module/module.h"
#include "vlmimg/shell_open.h"

namespace vlmapi {

namespace {

constexpr int kShowNormal = 1;

std::mutex g_folderLock;
std::string g_helpFolder;

bool IsTopicChar(char c) {
  // Dots, slashes and colons stay out, so a topic cannot climb out of the html folder or name
  // another drive.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string DefaultHelpFolder() {
  const std::filesystem::path program = plat::GetModuleFilePath(nullptr);
  if (program.empty()) return {};
  return (program.parent_path() / "help").string();
}

}  // namespace

bool IsValidHelpTopic(const char* topic) {
  if (!topic || !*topic) return false;
  for (const char* p = topic; *p; ++p) {
    if (!IsTopicChar(*p)) return false;
  }
  return true;
}

std::string HelpPagePath(const std::string& helpFolder, const char* topic) {
  if (!IsValidHelpTopic(topic) || helpFolder.empty()) return {};
  return (std::filesystem::path(helpFolder) / "html" / (std::string(topic) + ".htm")).string();
}

std::string GetHelpFolder() {
  {
    std::lock_guard lock(g_folderLock);
    // The copy is made while the lock is still held.
    if (!g_helpFolder.empty()) return g_helpFolder;
  }
  return DefaultHelpFolder();
}

void SetHelpFolder(const char* folder) {
  std::lock_guard lock(g_folderLock);
  // Null or an empty string brings the default folder back.
  g_helpFolder = folder ? folder : "";
}

int ShowHelpTopic(const char* topic) {
  if (!IsValidHelpTopic(topic)) {
    qCWarning(lcApi) << "help topic refused (not a plain name):" << (topic ? topic : "(null)");
    return 0;
  }
  const std::string page = HelpPagePath(GetHelpFolder(), topic);
  std::error_code error;
  if (page.empty() || !std::filesystem::is_regular_file(page, error)) {
    qCDebug(lcApi) << "no help page for topic" << topic << "at" << page.c_str();
    return 0;
  }
  const QByteArray url = QUrl::fromLocalFile(QString::fromStdString(page)).toEncoded();
  const int result = vlmimg::OpenUrl(url.constData(), kShowNormal);
  // Values up to 32 mean failure, as with ShellExecute.
  if (result <= 32) {
    qCWarning(lcApi) << "the browser could not be started for help topic" << topic << "result" << result;
    return 0;
  }
  return result;
}

}  // namespace vlmapi
