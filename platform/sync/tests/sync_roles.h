#pragma once
// What the child processes of the sync tests do, and small helpers the tests share.
#include <filesystem>
#include <string>

namespace synctest {

// A name of its own for each test, so no two tests ever meet in the object folder.
std::string UniqueName(const std::string& base);
// The folder in which the named objects of this process live.
std::filesystem::path ObjectFolder();

}  // namespace synctest
