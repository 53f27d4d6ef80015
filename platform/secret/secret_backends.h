#pragma once
// The two stores behind plat/secret/secret_store.h. Neither includes platform or Qt headers, so
// the keyring's GLib headers (which define TRUE, FALSE and a member named "signals") never meet
// them. Results: 0 done, 1 nothing there, a negative HRESULT value on failure.
#include <cstdint>
#include <string>

namespace plat::secret_detail {

inline constexpr std::int32_t kDone = 0;
inline constexpr std::int32_t kNothing = 1;

// --- The keyring (Secret Service over the session bus) ---
// True when a session bus is plainly there and the service's name is owned or can be started.
bool KeyringAnswers();
// On failure *why says what the keyring answered.
std::int32_t KeyringStore(const std::string& name, const std::string& secret, std::string* why);
std::int32_t KeyringLoad(const std::string& name, std::string* out, std::string* why);
std::int32_t KeyringDelete(const std::string& name, std::string* why);

// --- The private file ---
std::string FileFolder();
std::int32_t FileStore(const std::string& name, const std::string& secret);
std::int32_t FileLoad(const std::string& name, std::string* out);
std::int32_t FileDelete(const std::string& name);

inline constexpr std::size_t kMaxSecretBytes = 64 * 1024;

}  // namespace plat::secret_detail
