// Which store a secret goes to, and the checks every secret and name pass first.
#include "plat/secret/secret_store.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "plat/log.h"
#include "secret_backends.h"

namespace plat {
namespace {

using namespace secret_detail;

std::atomic<SecretBackend> g_backend{SecretBackend::kAuto};

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ValidSecret(const std::string& secret) {
  return secret.size() <= kMaxSecretBytes && secret.find('\0') == std::string::npos;
}

HRESULT ToHResult(std::int32_t rc) {
  return rc == kDone ? S_OK : rc == kNothing ? S_FALSE : static_cast<HRESULT>(rc);
}

// VELMORIN_SECRET_STORE=file keeps a user's (or a test run's) secrets out of the keyring even
// where one answers; "keyring" asks for the keyring alone.
SecretBackend Chosen() {
  const SecretBackend set = g_backend.load();
  if (set != SecretBackend::kAuto) return set;
  const char* env = std::getenv("VELMORIN_SECRET_STORE");
  if (env && std::strcmp(env, "file") == 0) return SecretBackend::kFile;
  if (env && std::strcmp(env, "keyring") == 0) return SecretBackend::kSecretService;
  return SecretBackend::kAuto;
}

bool UseKeyring() {
  switch (Chosen()) {
    case SecretBackend::kFile:
      return false;
    case SecretBackend::kSecretService:
      return true;
    case SecretBackend::kAuto:
      break;
  }
  return KeyringAnswers();
}

// Chosen alone, the keyring answers for itself: its failures stand and the file is not read.
// Under kAuto a keyring that fails hands over to the file.
bool KeyringAlone() { return Chosen() == SecretBackend::kSecretService; }

}  // namespace

void SetSecretBackend(SecretBackend backend) { g_backend.store(backend); }
SecretBackend GetSecretBackend() { return g_backend.load(); }
bool SecretServiceAnswers() { return KeyringAnswers(); }
std::string SecretFileFolder() { return FileFolder(); }

HRESULT StoreSecret(const std::string& name, const std::string& secret) {
  if (!ValidName(name) || !ValidSecret(secret)) return E_INVALIDARG;
  if (secret.empty()) {
    const HRESULT hr = DeleteSecret(name);
    return FAILED(hr) ? hr : S_OK;
  }
  if (UseKeyring()) {
    std::string why;
    const std::int32_t rc = KeyringStore(name, secret, &why);
    if (rc == kDone) {
      FileDelete(name);  // an older copy in the file would outlive the new one
      return S_OK;
    }
    qCWarning(lcPlatform, "secret %s: the keyring refused it: %s", name.c_str(), why.c_str());
    if (KeyringAlone()) return ToHResult(rc);
  }
  return ToHResult(FileStore(name, secret));
}

HRESULT LoadSecret(const std::string& name, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (!ValidName(name)) return E_INVALIDARG;
  if (UseKeyring()) {
    std::string why;
    const std::int32_t rc = KeyringLoad(name, out, &why);
    if (rc == kDone) return S_OK;
    if (rc == kNothing && KeyringAlone()) return S_FALSE;
    if (rc == kNothing) {
      // Stored while no keyring answered: it moves into the keyring now that one does.
      std::string fromFile;
      const std::int32_t fileRc = FileLoad(name, &fromFile);
      if (fileRc != kDone) return fileRc == kNothing ? S_FALSE : ToHResult(fileRc);
      if (KeyringStore(name, fromFile, &why) == kDone) FileDelete(name);
      *out = std::move(fromFile);
      return S_OK;
    }
    qCWarning(lcPlatform, "secret %s: the keyring did not answer: %s", name.c_str(), why.c_str());
    if (KeyringAlone()) return ToHResult(rc);
  }
  return ToHResult(FileLoad(name, out));
}

HRESULT DeleteSecret(const std::string& name) {
  if (!ValidName(name)) return E_INVALIDARG;
  bool removed = false;
  if (UseKeyring()) {
    std::string why;
    const std::int32_t rc = KeyringDelete(name, &why);
    if (rc == kDone) removed = true;
    if (rc < 0) {
      qCWarning(lcPlatform, "secret %s: the keyring did not answer: %s", name.c_str(), why.c_str());
      if (KeyringAlone()) return ToHResult(rc);
    }
  }
  if (Chosen() != SecretBackend::kSecretService) {
    const std::int32_t rc = FileDelete(name);
    if (rc < 0) return ToHResult(rc);
    if (rc == kDone) removed = true;
  }
  return removed ? S_OK : S_FALSE;
}

}  // namespace plat
