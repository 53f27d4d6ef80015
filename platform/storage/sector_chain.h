#pragma once
// A chain of sectors (or of mini sectors) kept as runs of consecutive sector numbers. A stream
// written in one go is a single run however long it is, so loading a large file costs little
// memory, and I/O over a span of the chain finds its contiguous pieces without visiting every
// sector. Positions are indexes into the chain; a run covers positions [index, index + count).
#include <algorithm>
#include <vector>

#include "plat/storage/storage_types.h"

namespace plat::stg {

class SectorChain {
 public:
  struct Run {
    DWORD index;  // chain position of the run's first sector (a chain holds fewer than 2^32)
    DWORD first;   // its sector number
    DWORD count;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  DWORD front() const { return runs_.front().first; }
  DWORD back() const { return runs_.back().first + runs_.back().count - 1; }
  const std::vector<Run>& runs() const { return runs_; }

  // The run holding position i (i < size()).
  size_t RunOf(size_t i) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                               [](size_t pos, const Run& r) { return pos < r.index; });
    return size_t(it - runs_.begin()) - 1;
  }
  DWORD operator[](size_t i) const {
    const Run& r = runs_[RunOf(i)];
    return r.first + DWORD(i - r.index);
  }

  void push_back(DWORD s) {
    if (!runs_.empty()) {
      Run& r = runs_.back();
      if (ULONGLONG(r.first) + r.count == s && r.count < kMaxCount) {
        ++r.count;
        ++size_;
        return;
      }
    }
    runs_.push_back({DWORD(size_), s, 1});
    ++size_;
  }
  // Appends count consecutive sectors from first on.
  void AppendRun(DWORD first, DWORD count) {
    if (count == 0) return;
    push_back(first);
    if (count == 1) return;
    Run& r = runs_.back();
    if (ULONGLONG(r.count) + count - 1 <= kMaxCount) {
      r.count += count - 1;
      size_ += count - 1;
    } else {
      for (DWORD k = 1; k < count; ++k) push_back(first + k);
    }
  }
  void pop_back() {
    if (--runs_.back().count == 0) runs_.pop_back();
    --size_;
  }
  void clear() {
    runs_.clear();
    size_ = 0;
  }

  // Puts sector s at position i, splitting its run and joining neighbours that become consecutive.
  void Set(size_t i, DWORD s) {
    size_t k = RunOf(i);
    const Run r = runs_[k];
    const DWORD off = DWORD(i - r.index);
    if (r.first + off == s) return;
    Run parts[3];
    size_t n = 0;
    if (off > 0) parts[n++] = {r.index, r.first, off};
    const size_t mid = n;
    parts[n++] = {DWORD(i), s, 1};
    if (off + 1 < r.count) parts[n++] = {DWORD(i + 1), r.first + off + 1, r.count - off - 1};
    runs_[k] = parts[0];
    runs_.insert(runs_.begin() + std::ptrdiff_t(k + 1), parts + 1, parts + n);
    k += mid;
    if (k + 1 < runs_.size() && Joins(runs_[k], runs_[k + 1])) {
      runs_[k].count += runs_[k + 1].count;
      runs_.erase(runs_.begin() + std::ptrdiff_t(k + 1));
    }
    if (k > 0 && Joins(runs_[k - 1], runs_[k])) {
      runs_[k - 1].count += runs_[k].count;
      runs_.erase(runs_.begin() + std::ptrdiff_t(k));
    }
  }

  // Calls fn(sector) for every sector in chain order.
  template <class Fn>
  void ForEach(Fn fn) const {
    for (const Run& r : runs_)
      for (DWORD k = 0; k < r.count; ++k) fn(r.first + k);
  }

 private:
  static constexpr DWORD kMaxCount = 0x7FFFFFFF;
  static bool Joins(const Run& a, const Run& b) {
    return ULONGLONG(a.first) + a.count == b.first && ULONGLONG(a.count) + b.count <= kMaxCount;
  }

  std::vector<Run> runs_;
  size_t size_ = 0;
};

}  // namespace plat::stg
