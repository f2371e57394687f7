// Writes a file whole: a reader sees the old content or the new, never a part.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Writes to a temporary file beside path and renames it; false on any failure, with errno
// telling why.
bool writeFileAtomically(const std::string& path, std::string_view content);

} // namespace sim
