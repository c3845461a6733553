#include "design/Session.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "host/value/AtomicFile.h"

namespace design {

namespace fs = std::filesystem;

namespace {

// The first "STEM-N.EXT" beside `path` that names no file.
std::string freePathBeside(const std::string& path)
{
    const fs::path p(path);
    const std::string ext = p.has_extension() ? p.extension().string() : ".form";
    for (int n = 2;; ++n) {
        fs::path candidate = p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + ext);
        std::error_code ec;
        if (!fs::exists(candidate, ec) && !fs::exists(Session::recoveryPath(candidate.string()), ec))
            return candidate.string();
    }
}

}  // namespace

Session::Session(std::string path) : path_(std::move(path))
{
    std::error_code ec;
    if (!fs::exists(path_, ec)) {
        doc_ = std::make_unique<Document>();
        return;
    }
    try {
        doc_ = std::make_unique<Document>(form::readFormFile(path_), path_);
    } catch (const form::FormError& e) {
        openError_ = e.what();
        path_ = freePathBeside(path_);
        doc_ = std::make_unique<Document>();
    }
}

bool Session::recoveryOffered() const
{
    std::error_code ec;
    const std::string r = recoveryPath(path_);
    // The copy itself, not what a link put in its place leads to.
    if (!fs::is_regular_file(fs::symlink_status(r, ec))) return false;
    const auto recovered = fs::last_write_time(r, ec);
    if (ec) return false;
    const auto form = fs::last_write_time(path_, ec);
    return ec || recovered > form;  // no form file: the copy is all there is
}

void Session::openRecovery()
{
    const std::string r = recoveryPath(path_);
    // Read as it was written: no link followed, and a FIFO or a device
    // swapped in since it was offered is refused, not waited on.
    doc_ = std::make_unique<Document>(form::readFormFile(r, nullptr, false), r);
    savedState_ = ~uint64_t(0);  // nothing saved matches it
}

std::string Session::title() const { return displayName(path_) + (dirty() ? " *" : ""); }

void Session::save()
{
    form::writeFileAtomically(path_, doc_->text());
    savedState_ = doc_->state();
    std::error_code ec;
    fs::remove(recoveryPath(path_), ec);
}

bool Session::tick(Clock::time_point now)
{
    if (!dirty() || doc_->dragging() || doc_->state() == recoveredState_) return false;
    if (lastRecovery_ && now - *lastRecovery_ < RecoveryInterval) return false;
    lastRecovery_ = now;
    // The copy is the program's own file: made new and renamed into place,
    // never written through a link someone put there, and as private as the
    // form (a 600 form gives a 600 copy).
    struct stat st {};
    const std::optional<mode_t> mode =
        ::stat(path_.c_str(), &st) == 0 ? std::optional<mode_t>(st.st_mode & 0777) : std::nullopt;
    if (!host::replaceOwnFile(recoveryPath(path_), doc_->text(), mode).empty()) {
        // No place for the copy: the form itself is untouched, and the next
        // interval tries again.
        return false;
    }
    recoveredState_ = doc_->state();
    return true;
}

}  // namespace design
