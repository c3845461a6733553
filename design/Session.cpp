#include "design/Session.h"

#include <filesystem>
#include <system_error>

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
    if (!fs::is_regular_file(r, ec)) return false;
    const auto recovered = fs::last_write_time(r, ec);
    if (ec) return false;
    const auto form = fs::last_write_time(path_, ec);
    return ec || recovered > form;  // no form file: the copy is all there is
}

void Session::openRecovery()
{
    const std::string r = recoveryPath(path_);
    doc_ = std::make_unique<Document>(form::readFormFile(r), r);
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
    try {
        form::writeFileAtomically(recoveryPath(path_), doc_->text());
    } catch (const form::FormError&) {
        // No place for the copy: the form itself is untouched, and the next
        // interval tries again.
        return false;
    }
    recoveredState_ = doc_->state();
    return true;
}

}  // namespace design
