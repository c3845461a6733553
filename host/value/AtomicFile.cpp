#include "host/value/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Hidden files are NAME.tmp-PID-RANDOM: the process id tells whether the
// writer is still alive, the random part that nobody could have made the
// name ready beforehand.
constexpr size_t RandomDigits = 16;  // 64 bits, in hex
constexpr int NameAttempts = 100;

// Sixteen hex digits from the kernel's random source.
std::string randomDigits()
{
    uint64_t bits = 0;
    for (size_t got = 0; got < sizeof bits;) {
        const ssize_t n = ::getrandom(reinterpret_cast<char*>(&bits) + got, sizeof bits - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // no random source at all: the retries below still find a free name
        got += size_t(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string s(RandomDigits, '0');
    for (size_t i = 0; i < RandomDigits; ++i) s[i] = hex[(bits >> (4 * i)) & 15];
    return s;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Removes the hidden files `prefix` PID-RANDOM in `dir` that writers killed in
// the middle of a save left behind: those of processes that are gone. A file
// of a process that runs (its save may be under way) stays, and so does any
// name of another form. (Earlier versions wrote a decimal serial in place of
// the random part; those are removed too.)
void removeStale(const std::string& dir, const std::string& prefix)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        pid_t pid = 0;
        const char* end = name.data() + name.size();
        const auto [at, ec] = std::from_chars(name.data() + prefix.size(), end, pid);
        if (ec != std::errc() || at == end || *at != '-' || pid <= 0 || pid == ::getpid()) continue;
        const std::string_view tail(at + 1, size_t(end - at - 1));
        if (tail.empty() || tail.size() > RandomDigits) continue;
        bool hex = true;
        for (const char c : tail) hex = hex && isHexDigit(c);
        if (!hex) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// The file `path` leads to through symbolic links (itself when it is none),
// which need not exist; empty with `why` set when the links go round.
std::string followLinks(std::string path, std::string& why)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            why = std::strerror(errno);
            return {};
        }
        target.resize(size_t(n));
        if (target.empty()) break;
        if (target.front() == '/') {
            path = std::move(target);
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    why = std::strerror(ELOOP);
    return {};
}

std::string writeAll(int fd, std::string_view bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        done += size_t(n);
    }
    return {};
}

bool isStream(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

// A device or a FIFO takes the bytes as they come; it is never replaced.
std::string writeStream(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // What was opened is still the stream that was looked at, not a file put
    // there since, which would be overwritten in place.
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!isStream(st.st_mode))
        why = "Changed from a device or FIFO to a file while being saved";
    else
        why = writeAll(fd, bytes);
    if (::close(fd) != 0 && why.empty() && errno != EINTR) why = std::strerror(errno);
    return why;
}

// How a hidden file takes the target's place.
enum class Place {
    Replace,    // over whatever is there (the rename replaces a link itself, never its target)
    CreateNew,  // only where nothing is
};

// Puts `temp` in the place of `path`: rename(2), or for a new file
// renameat2's RENAME_NOREPLACE, and link(2) where the file system has no such
// rename (both fail with EEXIST when anything is there). 0 or an errno value.
int putInPlace(const std::string& temp, const std::string& path, Place place)
{
    if (place == Place::Replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(temp.c_str(), path.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

// The hidden file beside `path`, written, flushed and put in its place. The
// hidden file is made with no access for others, then given `mode` (none:
// 0666 less the umask), so that a copy of a private file is never readable
// by others, not even for a moment.
std::string writeBeside(const std::string& path, std::optional<mode_t> mode, std::string_view bytes, Place place)
{
    // The temp file in the target's directory keeps the rename within one
    // file system, where it replaces the target atomically.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(dir.size(), 200);  // room for the suffix within NAME_MAX
    if (name.empty()) return "The path names a directory, not a file";
    const std::string prefix = "." + name + ".tmp-";

    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = dir + prefix + std::to_string(::getpid()) + "-" + randomDigits();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == NameAttempts)) return std::strerror(errno);
    }
    const auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(e));
    };
    if (mode && ::fchmod(fd, *mode & 07777) != 0) return fail(errno);
    if (const std::string why = writeAll(fd, bytes); !why.empty()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return why;
    }
    // Unbuffered writes: fsync alone puts the data on disk before the rename.
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (const int e = putInPlace(temp, path, place); e != 0) return fail(e);
    removeStale(dir, prefix);
    // Make the rename itself durable; a failure here loses nothing already written.
    if (const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return {};
}

// Whether the caller could write the file itself; empty when it could.
// Root may write a read-only file, and so may replace it.
std::string writable(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    const int e = errno;
    if (e == EACCES || e == EPERM) return std::string(std::strerror(e)) + ": this user may not write the file";
    return std::strerror(e);
}

}  // namespace

std::string replaceFile(const std::string& path, std::string_view bytes)
{
    if (path.empty()) return "The file name is empty";
    if (const size_t nul = path.find('\0'); nul != std::string::npos) return "The file name holds a NUL byte";

    // What the path names, through its links.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return std::strerror(errno);
    if (exists) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        if (S_ISSOCK(st.st_mode)) return "Is a socket";
        if (isStream(st.st_mode)) return writeStream(path, bytes);
        if (!S_ISREG(st.st_mode)) return "Is not a regular file";
    }
    std::string why;
    const std::string target = followLinks(path, why);
    if (target.empty()) return why;
    if (exists) {
        // The links must lead where stat went (a link to an open file of a
        // process, as /dev/stdout is, names a path that may be gone).
        struct stat end {};
        if (::lstat(target.c_str(), &end) != 0 || end.st_dev != st.st_dev || end.st_ino != st.st_ino)
            return "Cannot tell which file the symbolic link leads to";
    }
    if (exists)
        if (std::string refused = writable(target); !refused.empty()) return refused;
    return writeBeside(target, exists ? std::optional<mode_t>(st.st_mode) : std::nullopt, bytes, Place::Replace);
}

std::string replaceOwnFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode)
{
    if (path.empty()) return "The file name is empty";
    if (path.find('\0') != std::string::npos) return "The file name holds a NUL byte";
    return writeBeside(path, mode, bytes, Place::Replace);
}

std::string createFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode)
{
    if (path.empty()) return "The file name is empty";
    if (path.find('\0') != std::string::npos) return "The file name holds a NUL byte";
    return writeBeside(path, mode, bytes, Place::CreateNew);
}

int openRegularFile(const std::string& path, bool followLinks, struct stat& st)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int e = errno;
        // O_NOFOLLOW refuses a link with ELOOP: say what it is.
        if (e == ELOOP && !followLinks && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            errno = 0;
            return -1;
        }
        errno = e;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

std::string_view fileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return S_ISREG(mode) ? "a regular file" : "a file of another kind";
}

FileStamp fileStamp(const struct stat& st)
{
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

FileStamp fileStamp(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? fileStamp(st) : FileStamp{};
}

std::string printablePath(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            out += "\\0";
        else if (u < 0x20 || u == 0x7F)
            out += {'\\', 'x', hex[u >> 4], hex[u & 15]};
        else
            out += c;
    }
    return out;
}

}  // namespace host
