// SignRequest against RFC 4231 and values computed once with
// `openssl dgst -sha256 -hmac KEY -binary | base64`.
#include <gtest/gtest.h>

#include <string>

#include "vlmimg/request_signer.h"

namespace {

struct SignCase {
  std::string key;
  std::string text;
  const char* expected;  // without the final line feed
};

TEST(SignRequest, MatchesOpensslAndRfc4231) {
  const std::string amazonKey = "1234567890abcdefghij1234567890ABCDEFGHIJ";  // 40 characters, as deployed
  const SignCase cases[] = {
      // RFC 4231 test cases 1, 2 and 6 (the last with a key longer than the block).
      {std::string(20, '\x0b'), "Hi There", "sDRMYdjbOFNcqK/OrwvxK4gdwgDJgz2nJuk3bC4yz/c="},
      {"Jefe", "what do ya want for nothing?", "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "YOQxWR7gtn8Niiaqy/W3f44LxiE3KMUUBUYEDw7jf1Q="},
      {amazonKey,
       "GET\nwebservices.example.com\n/onca/xml\nAWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&ItemId=0679722769&Operation="
       "ItemLookup&Service=AWSECommerceService&Timestamp=2009-01-01T12%3A00%3A00Z",
       "1VybrpCCP3yU6yRDVlAC77+l57bKgVw2B5dr3FYc17Y="},
      {amazonKey, "", "JHtVSA8MV4m3HHN8qUfqxHpyYY4U9GmnZErX5EzUtk0="},
      {"short", "x", "FVm7/vIGlL0uwNaeIQnMN3VtcqQMtUTCJ2SzGXpTbz0="},
  };
  for (const SignCase& c : cases) {
    const std::string sig = vlmimg::SignRequest(c.key, c.text.c_str());
    EXPECT_EQ(std::string(c.expected) + "\n", sig) << c.text;
    EXPECT_EQ(45u, sig.size());
  }
}

TEST(SignRequest, TextEndsAtItsNulAndNullSignsEmpty) {
  const std::string key = "1234567890abcdefghij1234567890ABCDEFGHIJ";
  EXPECT_EQ(vlmimg::SignRequest(key, ""), vlmimg::SignRequest(key, nullptr));
  EXPECT_EQ(vlmimg::SignRequest("short", "x"), vlmimg::SignRequest("short", "x\0ignored"));
}

}  // namespace
