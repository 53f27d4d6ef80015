#pragma once
// Small process-wide services of the player: modal guard bits, menu-text ampersands, the
// player's registry values, and what the application object keeps for the other parts.
#include <string>

#include "plat/types.h"

namespace player {

// A modal UI guarded by `bit` may open: FALSE while it is already open.
plat::BOOL TryEnterModal(plat::UINT bit);
void LeaveModal(plat::UINT bit);

std::string StripMenuAmpersands(const std::string& text);

// perUser non-zero: the current user's hive, else the machine's.
// Key "SOFTWARE\Halvorne\Velmorin\<subkey>".
void SetPlayerRegDword(const char* subkey, const char* name, plat::DWORD value, plat::BOOL perUser);
plat::DWORD GetPlayerRegDword(const char* subkey, const char* name, plat::DWORD defaultValue, plat::BOOL perUser);
void SetPlayerRegString(const char* subkey, const char* name, const char* text, plat::BOOL perUser);
std::string GetPlayerRegString(const char* subkey, const char* name, const char* defaultText, plat::BOOL perUser);
// Key "SOFTWARE\Halvorne\<product>\<subkey>".
void SetSuiteRegString(const char* product, const char* subkey, const char* name, const char* text, plat::BOOL perUser);
std::string GetSuiteRegString(const char* product, const char* subkey, const char* name, const char* defaultText,
                              plat::BOOL perUser);

// Set once a fatal database error reached a handler: no state is saved from then on.
bool FatalDatabaseErrorSeen();
void SetFatalDatabaseErrorSeen();
// Tests only: sets the flag and returns what it was.
bool SetFatalDatabaseErrorSeenForTesting(bool seen);
// A text the database chooser left for the user, shown once after start-up.
void SetChooserMessage(const std::string& text);
std::string TakeChooserMessage();

// A question can reach the user: false only for the program running without a display, where a
// dialog nobody can see would stop the player. Code outside the program (tests) may always ask.
bool PlayerCanAsk();

// The program's folder (where it and the catalog program live).
std::string ProgramFolder();

}  // namespace player
