// Reads arbitrary bytes as a stored synchronisation state. A refused state leaves the object as it
// was; an accepted one, written again and read back, gives the same key, deleted ids and dictionary
// time, and a written state is never refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vlmapi/sync_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vlmapi::ServiceSyncState state;
  state.key = "before";
  state.token = "token";
  state.deleted = {"00112233445566AA"};
  state.dictionaryTime = 77;

  if (!state.Deserialize(data, size)) {
    if (state.key != "before" || state.token != "token" || state.deleted.size() != 1 ||
        state.deleted[0] != "00112233445566AA" || state.dictionaryTime != 77)
      std::abort();
    return 0;
  }
  if (state.token != "token") std::abort();  // never part of the stored state

  const std::vector<std::uint8_t> written = state.Serialize();
  vlmapi::ServiceSyncState again;
  if (!again.Deserialize(written.data(), written.size())) std::abort();
  if (again.key != state.key || again.deleted != state.deleted || again.dictionaryTime != state.dictionaryTime)
    std::abort();
  if (again.Serialize() != written) std::abort();
  return 0;
}
