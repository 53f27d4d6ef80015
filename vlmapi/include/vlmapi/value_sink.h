#pragma once
// Receivers of listed values. The list fillers (lookup lists, distinct stored values) hand every
// value to a CValueSink, so one filler serves a combo box, a completion list or a test alike.
// CSettingsPageStore keeps the custom page set of a catalog in its settings record.
#include <QPointer>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/custom_page_set.h"

class QComboBox;

namespace vlmapi {

class CSettingsRecord;

// The three operations keep this slot order; the destructor comes after them.
class VLMAPI_API CValueSink {
 public:
  // Adds one value; answers the index of the new item, or -1 when it could not be added.
  virtual int AddValue(const char* text, plat::DWORD itemData) = 0;
  // Empties the receiver.
  virtual void Reset() = 0;
  // Prepares room for that many further items (a hint; a receiver may ignore it).
  virtual void Reserve(int count, int bytesPerItem) = 0;
  virtual ~CValueSink();
};

// Fills the items of a combo box. The combo box is not owned; once it is destroyed the sink adds
// nothing (AddValue answers -1).
class VLMAPI_API CComboValueSink : public CValueSink {
 public:
  explicit CComboValueSink(QComboBox* combo);
  // Appends the text; a non-zero itemData becomes the item's data (Qt::UserRole, as a DWORD).
  int AddValue(const char* text, plat::DWORD itemData) override;
  // Removes every item.
  void Reset() override;
  // A combo box grows its model as items come; nothing to prepare.
  void Reserve(int count, int bytesPerItem) override;
  QComboBox* combo() const;

 private:
  QPointer<QComboBox> combo_;
};

// The custom page set's store in a catalog's settings record: page i is the byte value named
// GetCustomFieldSetName(i) ("CustomFieldSet2" to "CustomFieldSet5"). The settings accessor is not
// owned and must outlive the store; its fatal database error (CFatalDatabaseException) passes
// through unchanged.
class VLMAPI_API CSettingsPageStore : public vlmimg::ICustomPageStore {
 public:
  explicit CSettingsPageStore(CSettingsRecord* settings);
  // *data is a malloc block the caller frees with free(); size 0 and null when nothing is stored
  // (or the page number is not 0 to 3).
  void ReadPage(int page, int* size, void** data) override;
  // Size 0 (a blob that could not be built) leaves the stored value as it is.
  void WritePage(int page, int size, const void* data) override;

 private:
  CSettingsRecord* settings_;
};

}  // namespace vlmapi
