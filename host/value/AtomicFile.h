// Saving a file so that nothing is lost and nobody can block or misdirect the
// save. The one save path of forms, pictures and the registry.
//
// A regular file (or a new one) is replaced in one step: the new content goes
// to a hidden file beside the target, under a name nobody can guess (tried
// again under another name when one is taken), is flushed to disk, and is
// renamed over the target, so that a reader (or a crash at any moment) sees
// the old content or the new, never a half-written file. A replaced file
// keeps its permission bits. A writer killed in the middle leaves its hidden
// file; the next save of the same file removes those of processes that are
// gone.
//
// A path that is a symbolic link saves into the file the link leads to (made
// when missing) and keeps the link. A device or a FIFO (/dev/stdout, a pipe,
// /dev/null) is written as a stream, in place. A directory or a socket is
// refused, as is a name holding a NUL byte: none of them is ever replaced.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Empty on success; otherwise what went wrong, as the system says it ("No
// space left on device", "Is a directory", "Is a socket"), with the target untouched and the hidden file
// removed.
std::string replaceFile(const std::string& path, std::string_view bytes);

// A path as a message shows it: a NUL byte as \0 and the other control
// characters as \xNN, so that the message is not cut short or garbled.
std::string printablePath(std::string_view path);

}  // namespace host
