#pragma once
// A value receiver for tests: keeps what it was given, and counts resets and reservations.
#include <string>
#include <utility>
#include <vector>

#include "vlmapi/value_sink.h"

namespace apitest {

class RecordingSink : public vlmapi::CValueSink {
 public:
  std::vector<std::string> items;
  std::vector<plat::DWORD> itemData;
  int resets = 0;
  std::vector<std::pair<int, int>> reserves;  // {count, bytes per item}

  int AddValue(const char* text, plat::DWORD data) override {
    items.emplace_back(text ? text : "");
    itemData.push_back(data);
    return static_cast<int>(items.size()) - 1;
  }
  void Reset() override {
    items.clear();
    itemData.clear();
    ++resets;
  }
  void Reserve(int count, int bytesPerItem) override { reserves.emplace_back(count, bytesPerItem); }
};

}  // namespace apitest
