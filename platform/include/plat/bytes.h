#pragma once
// The one toolkit for the little-endian (and outside formats' big-endian) byte layouts the suite reads and writes: loads and stores
// at a pointer, appends to a byte buffer, and a bounds-checked view and reader for bytes that come
// from outside (files, streams, blobs), where every read says whether the bytes were there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Loads from at least 2, 4 or 8 readable bytes at p.
constexpr std::uint16_t LoadLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
constexpr std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
constexpr std::uint64_t LoadLe64(const std::uint8_t* p) { return LoadLe32(p) | std::uint64_t(LoadLe32(p + 4)) << 32; }
inline std::uint16_t LoadLe16(const void* p) { return LoadLe16(static_cast<const std::uint8_t*>(p)); }
inline std::uint32_t LoadLe32(const void* p) { return LoadLe32(static_cast<const std::uint8_t*>(p)); }
inline std::uint64_t LoadLe64(const void* p) { return LoadLe64(static_cast<const std::uint8_t*>(p)); }

// Big-endian loads, for the outside formats that store their numbers high byte first (ID3v2,
// MPEG headers, MP4 atoms, FLAC blocks).
constexpr std::uint16_t LoadBe16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
constexpr std::uint32_t LoadBe24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]);
}
constexpr std::uint32_t LoadBe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
constexpr std::uint64_t LoadBe64(const std::uint8_t* p) { return std::uint64_t(LoadBe32(p)) << 32 | LoadBe32(p + 4); }

// Stores into at least 2, 4 or 8 writable bytes at p.
constexpr void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
constexpr void StoreLe64(std::uint8_t* p, std::uint64_t v) {
  StoreLe32(p, std::uint32_t(v));
  StoreLe32(p + 4, std::uint32_t(v >> 32));
}
inline void StoreLe16(void* p, std::uint16_t v) { StoreLe16(static_cast<std::uint8_t*>(p), v); }
inline void StoreLe32(void* p, std::uint32_t v) { StoreLe32(static_cast<std::uint8_t*>(p), v); }
inline void StoreLe64(void* p, std::uint64_t v) { StoreLe64(static_cast<std::uint8_t*>(p), v); }

// Appends to a byte buffer: std::vector<std::uint8_t> for data, std::string where a test or a
// stream builds its bytes as text.
template <class Buffer>
void AppendLe16(Buffer& out, std::uint16_t v) {
  std::uint8_t b[2];
  StoreLe16(b, v);
  out.insert(out.end(), b, b + 2);
}
template <class Buffer>
void AppendLe32(Buffer& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreLe32(b, v);
  out.insert(out.end(), b, b + 4);
}
template <class Buffer>
void AppendLe64(Buffer& out, std::uint64_t v) {
  std::uint8_t b[8];
  StoreLe64(b, v);
  out.insert(out.end(), b, b + 8);
}
template <class Buffer>
void AppendBytes(Buffer& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// The little-endian bytes of a value, as text: for tests and stream builders that join pieces.
inline std::string Le16Bytes(std::uint16_t v) {
  std::string s;
  AppendLe16(s, v);
  return s;
}
inline std::string Le32Bytes(std::uint32_t v) {
  std::string s;
  AppendLe32(s, v);
  return s;
}
inline std::string Le64Bytes(std::uint64_t v) {
  std::string s;
  AppendLe64(s, v);
  return s;
}

// A little-endian number read from any source whose Read(void* out, count) answers whether all
// count bytes came (a packet, a stream wrapper). False, with *v left alone, when they did not.
template <class Source>
bool ReadLe32(Source& source, std::uint32_t* v) {
  std::uint8_t b[4];
  if (!source.Read(b, 4)) return false;
  *v = LoadLe32(b);
  return true;
}

// A view of bytes owned elsewhere. Reads at an offset check the bounds (without overflow) and
// answer false, leaving the output alone, when the bytes are not all there.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
  ByteView(const void* data, std::size_t size) : ByteView(static_cast<const std::uint8_t*>(data), size) {}
  ByteView(const std::vector<std::uint8_t>& bytes) : ByteView(bytes.data(), bytes.size()) {}
  ByteView(std::string_view bytes) : ByteView(bytes.data(), bytes.size()) {}

  constexpr const std::uint8_t* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

  // Whether count bytes start at offset.
  constexpr bool Has(std::size_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // The count bytes at offset; an empty view when they are not all there.
  constexpr ByteView Sub(std::size_t offset, std::size_t count) const {
    return Has(offset, count) ? ByteView(data_ + offset, count) : ByteView();
  }
  // The bytes from offset to the end; an empty view past the end.
  constexpr ByteView From(std::size_t offset) const { return offset <= size_ ? ByteView(data_ + offset, size_ - offset) : ByteView(); }

  bool Le16At(std::size_t offset, std::uint16_t* v) const { return Has(offset, 2) && (*v = LoadLe16(data_ + offset), true); }
  bool Le32At(std::size_t offset, std::uint32_t* v) const { return Has(offset, 4) && (*v = LoadLe32(data_ + offset), true); }
  bool Le64At(std::size_t offset, std::uint64_t* v) const { return Has(offset, 8) && (*v = LoadLe64(data_ + offset), true); }
  bool Be16At(std::size_t offset, std::uint16_t* v) const { return Has(offset, 2) && (*v = LoadBe16(data_ + offset), true); }
  bool Be24At(std::size_t offset, std::uint32_t* v) const { return Has(offset, 3) && (*v = LoadBe24(data_ + offset), true); }
  bool Be32At(std::size_t offset, std::uint32_t* v) const { return Has(offset, 4) && (*v = LoadBe32(data_ + offset), true); }
  bool Be64At(std::size_t offset, std::uint64_t* v) const { return Has(offset, 8) && (*v = LoadBe64(data_ + offset), true); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Reads a view from the front. A read past the end answers false, leaves its output alone and
// marks the reader failed; later reads fail too, so a parser may check once at the end.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - offset_; }
  bool failed() const { return failed_; }
  bool AtEnd() const { return remaining() == 0; }

  bool Le16(std::uint16_t* v) { return Take(2) && (*v = LoadLe16(last_), true); }
  bool Le32(std::uint32_t* v) { return Take(4) && (*v = LoadLe32(last_), true); }
  bool Le64(std::uint64_t* v) { return Take(8) && (*v = LoadLe64(last_), true); }
  bool Be16(std::uint16_t* v) { return Take(2) && (*v = LoadBe16(last_), true); }
  bool Be24(std::uint32_t* v) { return Take(3) && (*v = LoadBe24(last_), true); }
  bool Be32(std::uint32_t* v) { return Take(4) && (*v = LoadBe32(last_), true); }
  bool Be64(std::uint64_t* v) { return Take(8) && (*v = LoadBe64(last_), true); }
  bool Le32(std::int32_t* v) {
    std::uint32_t u = 0;
    return Le32(&u) && (*v = static_cast<std::int32_t>(u), true);
  }
  bool Bytes(void* out, std::size_t count) {
    if (!Take(count)) return false;
    if (count) std::memcpy(out, last_, count);
    return true;
  }
  // The next count bytes as a view, without copying.
  bool View(std::size_t count, ByteView* out) { return Take(count) && (*out = ByteView(last_, count), true); }
  bool Skip(std::size_t count) { return Take(count); }

 private:
  bool Take(std::size_t count) {
    if (failed_ || !bytes_.Has(offset_, count)) {
      failed_ = true;
      return false;
    }
    last_ = bytes_.data() + offset_;
    offset_ += count;
    return true;
  }
  ByteView bytes_;
  std::size_t offset_ = 0;
  const std::uint8_t* last_ = nullptr;
  bool failed_ = false;
};

}  // namespace plat
