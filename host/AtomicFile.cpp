#include "host/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Removes the hidden files `prefix` PID-SERIAL in `dir` that writers killed in
// the middle of a save left behind: those of processes that are gone. A file
// of a process that runs (its save may be under way) stays.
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
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

std::string replaceFile(const std::string& path, std::string_view bytes)
{
    // A unique name in the target's directory keeps the rename within one
    // file system, where it replaces the target atomically.
    static std::atomic<unsigned> serial{0};
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(dir.size(), 200);  // room for the suffix within NAME_MAX
    if (name.empty()) return "the path names a directory, not a file";
    const std::string prefix = "." + name + ".tmp-";
    const std::string temp = dir + prefix + std::to_string(::getpid()) + "-" + std::to_string(serial++);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    const auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(e));
    };
    if (struct stat old {}; ::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        done += size_t(n);
    }
    // Unbuffered writes: fsync alone puts the data on disk before the rename.
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    removeStale(dir, prefix);
    // Make the rename itself durable; a failure here loses nothing already written.
    if (const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return {};
}

}  // namespace host
