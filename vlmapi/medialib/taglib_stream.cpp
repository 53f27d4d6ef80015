#include "medialib/taglib_stream.h"

#include <algorithm>
#include <exception>

#include "medialib/tag_readers.h"

namespace vlmapi {

TagLib::ByteVector TagLibStream::readBlock(unsigned long length) {
  try {
    // Never more than the stream still holds, whatever length the library was told by the file.
    const auto count = static_cast<unsigned int>(std::min<std::uint64_t>({length, file_->Remaining(), 0x7FFFFFFFu}));
    TagLib::ByteVector bytes(count, '\0');
    bytes.resize(static_cast<unsigned int>(tags::ReadUpTo(file_, bytes.data(), count)));
    return bytes;
  } catch (const std::exception&) {
    failed_ = true;
    return TagLib::ByteVector();
  }
}

void TagLibStream::seek(long offset, Position p) {
  const plat::SeekOrigin origin =
      p == Beginning ? plat::SeekOrigin::kBegin : (p == Current ? plat::SeekOrigin::kCurrent : plat::SeekOrigin::kEnd);
  // A seek before the start is an error answer the library handles (short files make it seek
  // back from the end), not a failure of the medium.
  try {
    file_->Seek(offset, origin);
  } catch (const std::exception&) {
  }
}

long TagLibStream::tell() const {
  try {
    return static_cast<long>(file_->Position());
  } catch (const std::exception&) {
    failed_ = true;
    return -1;
  }
}

long TagLibStream::length() {
  try {
    return static_cast<long>(file_->Length());
  } catch (const std::exception&) {
    failed_ = true;
    return 0;
  }
}

}  // namespace vlmapi
