/*
 * Builds the archive exceptions, each with a message and a cause; ArchiveEofError fixes the cause
 * to kEndOfFile.
 */
#include "plat/archive/archive_error.h"

namespace plat {

ArchiveError::ArchiveError(Cause cause, const std::string& what)
    : std::runtime_error(what), cause_(cause) {}

ArchiveEofError::ArchiveEofError(const std::string& what)
    : ArchiveError(Cause::kEndOfFile, what) {}

}  // namespace plat
