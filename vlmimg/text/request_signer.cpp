#include "vlmimg/request_signer.h"

#include <cstring>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

namespace vlmimg {

std::string SignRequest(std::string_view key, const char* text) {
  const char* message = text ? text : "";
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  CryptoPP::byte mac[CryptoPP::SHA256::DIGESTSIZE];
  hmac.CalculateDigest(mac, reinterpret_cast<const CryptoPP::byte*>(message), std::strlen(message));
  std::string encoded;
  // Line breaks after 72 characters and a final line feed: the signature ends in "\n".
  CryptoPP::StringSource source(mac, sizeof mac, true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true, 72));
  return encoded;
}

}  // namespace vlmimg
