#pragma once
// Captures the messages of one Qt logging category while it lives, with the category's debug
// lines turned on (or, with turnOn false, left as the library set them), so a test can show why a
// call that answers only a code refused. One capture at a time; the previous message handler and
// the default rules come back at the end.
#include <QLoggingCategory>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace vlmtest {

class LogCapture {
 public:
  explicit LogCapture(const std::string& category, bool turnOn = true) : category_(category) {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Current() = this;
    }
    if (turnOn) QLoggingCategory::setFilterRules(QString::fromStdString(category + ".debug=true"));
    previous_ = qInstallMessageHandler(&LogCapture::Handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return lines_;
  }
  // Whether some line contains `text`.
  bool Said(const std::string& text) const {
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    LogCapture* self = Current();
    if (self && context.category && self->category_ == context.category) self->lines_.push_back(text.toStdString());
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }

  std::string category_;
  std::vector<std::string> lines_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace vlmtest
