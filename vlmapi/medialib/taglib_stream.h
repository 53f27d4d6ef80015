#pragma once
// The tag library reads APE and WMA files through this adapter over the scan's byte stream, so
// that it sees exactly the bytes the scan opened (a regular file, never a path it opens itself).
// Reads only: every write fails. A failing read of the stream is caught here, remembered, and
// shows the library an end of file, so no exception crosses the library; a seek before the start
// leaves the position where it was.
#include <taglib/tiostream.h>

#include "plat/archive/byte_stream.h"

namespace vlmapi {

class TagLibStream final : public TagLib::IOStream {
 public:
  explicit TagLibStream(plat::ByteStream* file) : file_(file) {}

  // Whether a read of the stream failed under the library at any time.
  bool failed() const { return failed_; }

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override;
  long length() override;
  void truncate(long) override {}

 private:
  plat::ByteStream* file_;
  mutable bool failed_ = false;
};

}  // namespace vlmapi
