#include "design/Session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

namespace design {

namespace fs = std::filesystem;

namespace {

bool nothingAt(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

// The first "STEM-N.EXT" beside `path` that names nothing.
std::string freePathBeside(const std::string& path)
{
    const fs::path p(path);
    const std::string ext = p.has_extension() ? p.extension().string() : ".form";
    for (int n = 2;; ++n) {
        fs::path candidate = p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + ext);
        if (nothingAt(candidate) && nothingAt(Session::recoveryPath(candidate.string()))) return candidate.string();
    }
}

// A folder and those above it, made where missing; the ones made are the
// user's alone. False when it cannot be made.
bool makePrivateFolder(const fs::path& dir)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (dir.has_parent_path() && dir.parent_path() != dir && !makePrivateFolder(dir.parent_path())) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The time a file (not what a link there leads to) was last written, if it
// is a regular file.
std::optional<fs::file_time_type> regularFileTime(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

// The same file with the same contents as far as a save can tell: another
// program's save renames a file into place or writes it (its size, its
// time); a change of its mode alone (the user making it writable for a
// Retry) is none.
bool sameSaved(const host::FileStamp& a, const host::FileStamp& b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified;
}

}  // namespace

Session::Session(std::string path) : path_(std::move(path))
{
    try {
        load();
    } catch (const form::FormError& e) {
        openError_ = e.what();
        path_ = freePathBeside(path_);
        doc_ = std::make_unique<Document>();
        stamp_ = host::fileStamp(path_);
    }
}

std::unique_ptr<Session> Session::open(const std::string& path)
{
    if (nothingAt(path)) throw form::FormError(path + ": no such file");
    std::unique_ptr<Session> s(new Session(path, Start{}));
    s->load();
    if (!s->notice_.empty()) throw form::FormError(s->notice_);
    return s;
}

std::unique_ptr<Session> Session::create(const std::string& path)
{
    if (path.empty()) throw form::FormError("a new form needs a file name");
    if (!nothingAt(path)) throw form::FormError(path + ": there is a file of that name already (Open opens it)");
    std::unique_ptr<Session> s(new Session(path, Start{}));
    s->doc_ = std::make_unique<Document>();
    return s;
}

void Session::load()
{
    struct stat link {};
    if (::lstat(path_.c_str(), &link) != 0 && errno == ENOENT) {
        doc_ = std::make_unique<Document>();  // a new form, first saved by the designer
        stamp_ = {};
        return;
    }
    if (S_ISLNK(link.st_mode)) {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) {
            const int e = errno;
            std::error_code ec;
            const std::string target = fs::read_symlink(path_, ec).string();
            if (e == ELOOP)
                throw form::FormError(path_ + ": is a loop of symbolic links (each one leads on to another, none to a "
                                              "file), not a form file");
            if (e == ENOENT) {
                notice_ = path_ + " is a symbolic link to " + target +
                          ", where there is no file yet: the form is saved there";
                doc_ = std::make_unique<Document>();
                stamp_ = {};
                return;
            }
        }
    }
    doc_ = std::make_unique<Document>(form::readFormFile(path_, &stamp_), path_);
}

std::string Session::fallbackRecoveryPath(const std::string& path)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    fs::path dir;
    if (state && *state == '/')
        dir = state;
    else if (home && *home)
        dir = fs::path(home) / ".local" / "state";
    else
        return {};
    std::error_code ec;
    std::string name = fs::absolute(path, ec).lexically_normal().string();
    for (char& c : name)
        if (c == '/') c = '%';
    // A name the folder can hold: a long path keeps its end, after a hash of the whole.
    if (name.size() > 200) name = std::to_string(std::hash<std::string>{}(name)) + name.substr(name.size() - 180);
    return (dir / "tovra" / "recovery" / (name + ".recovery")).string();
}

std::string Session::offeredRecovery() const
{
    const std::optional<fs::file_time_type> form = regularFileTime(path_);
    std::string best;
    std::optional<fs::file_time_type> newest;
    for (const std::string& r : {recoveryPath(path_), fallbackRecoveryPath(path_)}) {
        if (r.empty()) continue;
        const std::optional<fs::file_time_type> t = regularFileTime(r);
        // No form file: the copy is all there is.
        if (t && (!form || *t > *form) && (!newest || *t > *newest)) {
            newest = t;
            best = r;
        }
    }
    return best;
}

void Session::openRecovery()
{
    const std::string offered = offeredRecovery();
    const std::string r = offered.empty() ? recoveryPath(path_) : offered;
    // Read as it was written: no link followed, and a FIFO or a device
    // swapped in since it was offered is refused, not waited on.
    doc_ = std::make_unique<Document>(form::readFormFile(r, nullptr, false), r);
    savedState_ = ~uint64_t(0);  // nothing saved matches it
}

std::string Session::title() const { return displayName(path_) + (dirty() ? " *" : ""); }

void Session::write(const std::string& path, bool checkStamp)
{
    if (checkStamp && !sameSaved(host::fileStamp(path), stamp_))
        throw SaveError(SaveError::Kind::ChangedOnDisk,
                        stamp_.exists ? "\"" + host::printablePath(path) +
                                            "\" changed on disk since it was opened here: another program saved or "
                                            "replaced it"
                                      : "\"" + host::printablePath(path) +
                                            "\" was made by another program since this form was started");
    try {
        form::writeFileAtomically(path, doc_->text());
    } catch (const form::FormError& e) {
        // The save path refuses a file the user may not write; any other
        // refusal (the folder, the links) is a failure of the save.
        struct stat st {};
        const bool readOnly = ::stat(path.c_str(), &st) == 0 &&
                              ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
                              (errno == EACCES || errno == EPERM);
        throw SaveError(readOnly ? SaveError::Kind::NotWritable : SaveError::Kind::Failed, e.what());
    }
    std::error_code ec;
    for (const std::string& p : {path_, path})
        for (const std::string& r : {recoveryPath(p), fallbackRecoveryPath(p)})
            if (!r.empty()) fs::remove(r, ec);
    stamp_ = host::fileStamp(path);
    savedState_ = doc_->state();
    recoveredState_ = ~uint64_t(0);
    recoveryWritten_.clear();
}

void Session::save(bool overwrite) { write(path_, !overwrite); }

void Session::saveAs(const std::string& path)
{
    write(path, false);
    path_ = path;
    openError_.clear();
    notice_.clear();
}

std::optional<Session::Clock::time_point> Session::nextTick() const
{
    if (!dirty() || doc_->dragging() || doc_->state() == recoveredState_) return std::nullopt;
    return lastRecovery_ ? *lastRecovery_ + RecoveryInterval : Clock::time_point{};
}

bool Session::tick(Clock::time_point now)
{
    const std::optional<Clock::time_point> due = nextTick();
    if (!due || now < *due) return false;
    lastRecovery_ = now;
    // The copy is the program's own file: made new and renamed into place,
    // never written through a link someone put there, and as private as the
    // form (a 600 form gives a 600 copy).
    struct stat st {};
    const std::optional<mode_t> mode =
        ::stat(path_.c_str(), &st) == 0 ? std::optional<mode_t>(st.st_mode & 0777) : std::nullopt;
    const std::string text = doc_->text();
    std::string where = recoveryPath(path_);
    if (!host::replaceOwnFile(where, text, mode).empty()) {
        // No place beside the form (a read-only folder): the designer's own
        // folder. With neither, the next interval tries again.
        where = fallbackRecoveryPath(path_);
        if (where.empty() || !makePrivateFolder(fs::path(where).parent_path()) ||
            !host::replaceOwnFile(where, text, mode).empty())
            return false;
    }
    recoveredState_ = doc_->state();
    recoveryWritten_ = where;
    return true;
}

}  // namespace design
