#pragma once
#include <memory>

#include "cd_drive.h"

namespace plat::cd {

// The drive of a letter, or null; letter 0 asks for the first drive.
std::shared_ptr<CdDrive> FindDrive(char letter);

}  // namespace plat::cd
