// The secret store's keyring form, run by with_private_keyring.sh on a session bus and keyring
// daemon of the test's own: the keyring keeps the secret, and one kept in the file moves there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "plat/secret/secret_store.h"
#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;

class SecretKeyringTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VLM_PRIVATE_KEYRING"), nullptr) << "run me through with_private_keyring.sh";
    ASSERT_TRUE(SecretServiceAnswers()) << "the private keyring did not start";
    // Every test program keeps secrets in the file form by default (test_main); these tests
    // talk to their own private keyring and decide the store themselves.
    store_.emplace("VELMORIN_SECRET_STORE", std::nullopt);
    SetSecretBackend(SecretBackend::kFile);
  }
  void TearDown() override { SetSecretBackend(SecretBackend::kAuto); }
  std::optional<vlmtest::ScopedEnvVar> store_;
  fs::path Folder() const { return SecretFileFolder(); }
};

TEST_F(SecretKeyringTest, TheKeyringKeepsTheSecretAndNoFileIsWritten) {
  SetSecretBackend(SecretBackend::kSecretService);
  ASSERT_EQ(StoreSecret("cover.signing-key", "in the keyring"), S_OK);
  std::string back;
  EXPECT_EQ(LoadSecret("cover.signing-key", &back), S_OK);
  EXPECT_EQ(back, "in the keyring");
  EXPECT_FALSE(fs::exists(Folder() / "cover.signing-key"));
  SetSecretBackend(SecretBackend::kFile);
  EXPECT_EQ(LoadSecret("cover.signing-key", &back), S_FALSE) << "the file form has not seen it";
  SetSecretBackend(SecretBackend::kSecretService);
  EXPECT_EQ(DeleteSecret("cover.signing-key"), S_OK);
  EXPECT_EQ(LoadSecret("cover.signing-key", &back), S_FALSE);
  EXPECT_EQ(DeleteSecret("cover.signing-key"), S_FALSE);
}

TEST_F(SecretKeyringTest, ASecretKeptInTheFileMovesIntoTheKeyringOnceOneAnswers) {
  ASSERT_EQ(StoreSecret("moved", "from the file"), S_OK);  // the file form (SetUp)
  ASSERT_TRUE(fs::exists(Folder() / "moved"));
  SetSecretBackend(SecretBackend::kAuto);
  std::string back;
  EXPECT_EQ(LoadSecret("moved", &back), S_OK);
  EXPECT_EQ(back, "from the file");
  EXPECT_FALSE(fs::exists(Folder() / "moved")) << "moved, not copied";
  SetSecretBackend(SecretBackend::kSecretService);
  EXPECT_EQ(LoadSecret("moved", &back), S_OK);
  EXPECT_EQ(back, "from the file");
  EXPECT_EQ(DeleteSecret("moved"), S_OK);
}

TEST_F(SecretKeyringTest, TheEnvironmentCanKeepSecretsOutOfAnAnsweringKeyring) {
  SetSecretBackend(SecretBackend::kAuto);
  {
    const vlmtest::ScopedEnvVar store("VELMORIN_SECRET_STORE", std::string("file"));
    EXPECT_EQ(StoreSecret("kept.out", "in the file"), S_OK);
  }
  EXPECT_TRUE(fs::exists(Folder() / "kept.out"));
  SetSecretBackend(SecretBackend::kSecretService);
  std::string back;
  EXPECT_EQ(LoadSecret("kept.out", &back), S_FALSE) << "the keyring never saw it";
}

}  // namespace
