/*
 * Two adapters: one appends values to a combo box, the other stores a page's bytes in the settings
 * record under the name that belongs to the page number. Both skip the work when their target is
 * null.
 */
#include "vlmapi/value_sink.h"

#include <QComboBox>

#include "vlmapi/custom_fields.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

CValueSink::~CValueSink() = default;

CComboValueSink::CComboValueSink(QComboBox* combo) : combo_(combo) {}

int CComboValueSink::AddValue(const char* text, plat::DWORD itemData) {
  if (!combo_) return -1;
  // The old count is the new item's index; if the count has not grown, the combo refused the item
  // and -1 is returned.
  const int index = combo_->count();
  combo_->addItem(QString::fromUtf8(text ? text : ""));
  if (combo_->count() == index) return -1;
  if (itemData != 0) combo_->setItemData(index, QVariant::fromValue<plat::DWORD>(itemData));
  return index;
}

void CComboValueSink::Reset() {
  if (combo_) combo_->clear();
}

void CComboValueSink::Reserve(int, int) {}

QComboBox* CComboValueSink::combo() const { return combo_.data(); }

CSettingsPageStore::CSettingsPageStore(CSettingsRecord* settings) : settings_(settings) {}

void CSettingsPageStore::ReadPage(int page, int* size, void** data) {
  // Clearing the outputs first makes each early return read as no data.
  if (size) *size = 0;
  if (data) *data = nullptr;
  const char* name = GetCustomFieldSetName(page);
  if (!settings_ || !size || !data || !*name) return;
  plat::UINT length = 0;
  void* bytes = nullptr;
  settings_->GetNamedBinary(name, &length, &bytes);
  *size = static_cast<int>(length);
  *data = bytes;
}

void CSettingsPageStore::WritePage(int page, int size, const void* data) {
  const char* name = GetCustomFieldSetName(page);
  if (!settings_ || !*name) return;
  // Null data is written with length 0, whatever size says.
  settings_->SetNamedBinary(name, data ? size : 0, data);
}

}  // namespace vlmapi
