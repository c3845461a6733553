// Replacing a file in one step: the new content goes to a hidden file beside
// the target, is flushed to disk, and is renamed over the target, so that a
// reader (or a crash at any moment) sees the old content or the new, never a
// half-written file. A replaced file keeps its permission bits. A writer
// killed in the middle leaves its hidden file; the next save of the same file
// removes those of processes that are gone.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Empty on success; otherwise what went wrong ("No space left on device"),
// with the target untouched and the hidden file removed.
std::string replaceFile(const std::string& path, std::string_view bytes);

}  // namespace host
