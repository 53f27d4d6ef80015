// The keyring form of the secret store: the desktop's Secret Service through libsecret.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "secret_backends.h"

namespace plat::secret_detail {
namespace {

// As a signed number this is negative, so callers that test rc < 0 tell it apart from kDone and
// kNothing.
constexpr std::int32_t kKeyringFailed = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// Store, lookup and clear all pass this one schema with the single attribute "name", which is how
// an item written by one is found by the others. SECRET_SCHEMA_NONE makes the schema's own name
// part of the match, so changing that string would hide items stored before.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.halvorne.Velmorin.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes the error's text and frees it.
std::int32_t Failed(GError* error, std::string* why) {
  // The text is copied before the error is freed; a null error or message gets the fixed wording.
  if (why) *why = error && error->message ? error->message : "the keyring did not answer";
  if (error) g_error_free(error);
  return kKeyringFailed;
}

// A bus we may talk to without starting one: GLib would otherwise launch a bus of its own
// ("autolaunch") for a process that has none.
bool SessionBusIsThere() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A set address decides alone, without a look at the socket: "unix:path=/tmp/bus" gives true,
  // "disabled:" gives false. rfind from position 0 is a prefix test.
  if (address && *address) return std::string(address).rfind("disabled:", 0) != 0;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Handles two bus calls with different shapes: NameHasOwner takes the name and replies with a
// boolean, the other takes nothing and replies with a list to search. An error or the 5000 ms
// timeout counts as not found.
bool NameOnBus(GDBusConnection* bus, const char* method, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      std::string(method) == "NameHasOwner" ? g_variant_new("(s)", name) : nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  bool found = false;
  if (std::string(method) == "NameHasOwner") {
    gboolean owned = 0;
    g_variant_get(reply, "(b)", &owned);
    found = owned != 0;
  } else {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    // "&s" borrows each string from the reply, so nothing is freed per item and the reply must
    // outlive the loop.
    const gchar* each = nullptr;
    while (!found && g_variant_iter_loop(names, "&s", &each)) found = std::string(each) == name;
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

}  // namespace

bool KeyringAnswers() {
  if (!SessionBusIsThere()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  // The bus going away (the session ends) must not end the program, as GLib's shared
  // connection would by default.
  g_dbus_connection_set_exit_on_close(bus, 0);
  const char kService[] = "org.freedesktop.secrets";
  const bool there = NameOnBus(bus, "NameHasOwner", kService) || NameOnBus(bus, "ListActivatableNames", kService);
  // This gives back our reference to the shared connection; it does not close the bus.
  g_object_unref(bus);
  return there;
}

std::int32_t KeyringStore(const std::string& name, const std::string& secret, std::string* why) {
  GError* error = nullptr;
  const std::string label = "Velmorin: " + name;
  const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
  return stored ? kDone : Failed(error, why);
}

std::int32_t KeyringLoad(const std::string& name, std::string* out, std::string* why) {
  out->clear();
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
  // A null result means either a failure or no such item, so the error has to be looked at first.
  if (error) return Failed(error, why);
  if (!found) return kNothing;
  *out = found;
  secret_password_free(found);
  return kDone;
}

std::int32_t KeyringDelete(const std::string& name, std::string* why) {
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error) return Failed(error, why);
  return removed ? kDone : kNothing;
}

}  // namespace plat::secret_detail
