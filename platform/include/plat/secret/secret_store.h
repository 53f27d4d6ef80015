#pragma once
// The user's secrets (service keys, passwords), kept out of the registry files.
//
// Where the desktop runs a Secret Service on the session bus, a secret lives in the user's
// keyring (the default collection, labelled "Velmorin: <name>"). Otherwise it lives in a file of
// its own, <data>/halvorne/secrets/<name> with <data> = $XDG_DATA_HOME (else ~/.local/share):
// the folder is 0700 and the file 0600, both owned by the user, which is the protection ssh keys
// get. A folder or file that is a symbolic link or belongs to someone else is refused; one with
// wider permissions is narrowed before anything is written or read.
//
// The keyring is only asked when a session bus is plainly there (DBUS_SESSION_BUS_ADDRESS, or
// the socket $XDG_RUNTIME_DIR/bus): no bus is ever started for us. When the keyring answers with
// an error (say the user dismissed its unlock prompt) the file form takes the secret, so that
// nothing the user typed is lost. A secret found in the file while the keyring answers moves
// into the keyring.
//
// Names are 1 to 100 characters of letters, digits, ".", "_" and "-", not starting with ".".
// Secrets are text without NUL bytes, at most 64 KB.
#include <string>

#include "plat/com/hresult.h"
#include "plat/export.h"

namespace plat {

enum class SecretBackend {
  kAuto,           // the keyring when a Secret Service answers, else the file
  kSecretService,  // the keyring only
  kFile,           // the file only
};

// Which store later calls use (process-wide; kAuto unless changed). A program that must not
// touch the desktop's keyring (a test) picks kFile. Under kAuto the environment variable
// VELMORIN_SECRET_STORE decides first: "file" for the file alone, "keyring" for the keyring alone.
PLAT_API void SetSecretBackend(SecretBackend backend);
PLAT_API SecretBackend GetSecretBackend();
// True when a Secret Service answers on the session bus now.
PLAT_API bool SecretServiceAnswers();

// S_OK once stored; E_INVALIDARG for a bad name or secret; a file error (HRESULT_FROM_WIN32)
// otherwise. Storing an empty secret deletes it.
PLAT_API HRESULT StoreSecret(const std::string& name, const std::string& secret);
// S_OK with the secret; S_FALSE with *out empty when none is stored; an error otherwise.
PLAT_API HRESULT LoadSecret(const std::string& name, std::string* out);
// S_OK when one was removed (from either store), S_FALSE when there was none.
PLAT_API HRESULT DeleteSecret(const std::string& name);

// The folder of the file form (it may not exist yet).
PLAT_API std::string SecretFileFolder();

}  // namespace plat
