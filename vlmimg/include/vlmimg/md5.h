#pragma once
// MD5 digests (RFC 1321). The collection service identifies uploaded covers by the hex form.
#include <memory>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

class VLMIMG_API CMd5 {
 public:
  CMd5() { Init(); }
  // Back to the initial state: count 0, not finalized.
  void Init();
  // Does nothing once finalized.
  void Update(const void* data, unsigned size);
  void Finalize();
  // 16 digest bytes. Before Finalize, the digest of what was added so far (the object itself is
  // left open for more data).
  std::unique_ptr<plat::BYTE[]> GetRawDigest() const;
  // 32 lower-case hex digits and a NUL, with the same rule as GetRawDigest.
  std::unique_ptr<char[]> GetHexDigest() const;

 private:
  void Transform(const plat::BYTE block[64]);

  plat::DWORD state_[4];
  plat::DWORD count_[2];  // bits hashed, low word first
  plat::BYTE buffer_[64];
  plat::BYTE digest_[16];
  plat::BYTE finalized_;
};

}  // namespace vlmimg
