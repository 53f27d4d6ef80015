#pragma once
// CPlayerAboutDlg: the player's About box. Its version, product name and legal notice come from
// the program's own version record; two links lead to the maker (web page, e-mail) and a button
// lists the system's components with their versions.
//
// AboutTexts is the model: what the three version controls show, from the record's strings.
#include <memory>
#include <optional>
#include <string>

#include "plat/types.h"
#include "plat/ui/dialog.h"

namespace player {

struct AboutTexts {
  std::optional<std::string> version;  // empty: the control keeps its own text
  std::string productName;
  std::string legalNotice;

  // From the record's ProductVersion, ProductName and LegalCopyright: the version text only when
  // the product version reads as four numbers "a.b.c.d".
  static AboutTexts FromRecord(const std::string& productVersion, const std::string& productName,
                               const std::string& legalCopyright);
};

class CPlayerAboutDlg : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 569;
  static constexpr int kVersionId = 2377, kProductNameId = 2420, kLegalNoticeId = 2422, kFixedTextId = 2417,
                       kClearedTextId = 2424, kWebLinkId = 2394, kMailLinkId = 2395, kComponentsId = 2426;
  static constexpr plat::UINT kVersionString = 5089, kLegalNoticeString = 5093, kFixedTextString = 5220;
  static constexpr const char* kWebAddress = "https://velmorin.example.org/";
  static constexpr const char* kMailAddress = "mailto:support@velmorin.example.org";

  explicit CPlayerAboutDlg(QWidget* parent = nullptr);
  ~CPlayerAboutDlg() override;

  // The version record read (a module path; null: the running program). For tests and tools.
  std::string versionRecordPath;

  // What the components button does: the components dialog, modal over this one.
  void OnComponents();
  // The links' addresses as set (empty before OnInitDialog).
  std::string WebLinkUrl() const;
  std::string MailLinkUrl() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace player
