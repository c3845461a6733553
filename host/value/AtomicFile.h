// The program's files: saving so that nothing is lost and nobody can block or
// misdirect the save (the one save path of forms, pictures and the registry),
// the program's own files made new, reading without blocking, and telling
// whether a file changed since it was read.
//
// A regular file (or a new one) is replaced in one step: the new content goes
// to a hidden file beside the target, under a name nobody can guess (tried
// again under another name when one is taken), is flushed to disk, and is
// renamed over the target, so that a reader (or a crash at any moment) sees
// the old content or the new, never a half-written file. A replaced file
// keeps its permission bits, and a file the caller may not write itself (a
// mode-444 form of its own, for a user other than root) is refused, not
// replaced. A writer killed in the middle leaves its hidden
// file; the next save of the same file removes those of processes that are
// gone.
//
// A path that is a symbolic link saves into the file the link leads to (made
// when missing) and keeps the link. A device or a FIFO (/dev/stdout, a pipe,
// /dev/null) is written as a stream, in place. A directory or a socket is
// refused, as is a name holding a NUL byte: none of them is ever replaced.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Empty on success; otherwise what went wrong, as the system says it ("No
// space left on device", "Is a directory", "Is a socket"), with the target untouched and the hidden file
// removed.
std::string replaceFile(const std::string& path, std::string_view bytes);

// A file of the program's own (a recovery copy) at `path`, written as
// replaceFile writes a file but never through what is there: a symbolic link
// (planted in a shared folder by another user) is replaced, not followed. The
// new file has `mode` (none: 0666 less the umask). Empty on success.
std::string replaceOwnFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode = {});
// A new file at `path`, written in full under a hidden name first; fails with
// "File exists" when anything is there, which stays as it was.
std::string createFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode = {});

// Opens `path` to read it without blocking: a FIFO or a device put where a
// file was expected cannot hang the reader. Returns the descriptor of a
// regular file, with `st` filled in. Returns -1 with errno set when it cannot
// be opened, and -1 with errno 0 for what is no regular file, `st` telling
// what it is; with `followLinks` false, a symbolic link is such a thing.
int openRegularFile(const std::string& path, bool followLinks, struct stat& st);
// What a file that is not a regular one is, for messages: "a directory",
// "a FIFO", "a device", "a socket", "a symbolic link".
std::string_view fileKind(mode_t mode);

// Which file a path names and its state, to tell whether it changed since:
// another file renamed into its place, a write, a change of its mode.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const struct stat& st);
// The stamp of the file `path` leads to now (exists false when there is none).
FileStamp fileStamp(const std::string& path);

// A path as a message shows it: a NUL byte as \0 and the other control
// characters as \xNN, so that the message is not cut short or garbled.
std::string printablePath(std::string_view path);

}  // namespace host
