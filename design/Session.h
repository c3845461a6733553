// A designer's session with one form file: opening it (or the recovery copy
// beside it), saving it with the atomic save of forms, unsaved changes, and
// the recovery copy written at most every 30 seconds while there are any.
//
// A form file that is refused is never written over: the session starts an
// empty form under another name beside it and keeps the refusal to show. A
// save that is refused says why, in a way the designer can offer the ways
// out of (SaveError): retry, save elsewhere, or overwrite a file that
// another program changed since.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "design/Document.h"
#include "form/FormFile.h"
#include "host/value/AtomicFile.h"

namespace design {

// A save that did not happen; the form file is as it was.
class SaveError : public form::FormError {
public:
    enum class Kind {
        NotWritable,    // the file is there and this user may not write it (a read-only form)
        ChangedOnDisk,  // another program saved or replaced the file since it was read or saved here
        Failed,         // any other reason: a read-only folder, a link that leads nowhere, a loop of links
    };
    SaveError(Kind kind, const std::string& message) : form::FormError(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class Session {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds RecoveryInterval{30};

    // Opens `path`: the form it holds, or an empty form when there is no
    // such file yet (a symbolic link that leads to no file yet is such a
    // name: the form is saved where it leads). A refused file (a loop of
    // symbolic links among them) gives an empty form under the first free
    // name "STEM-N.form" beside it, with the refusal in openError().
    explicit Session(std::string path);
    // The File menu's Open: the form `path` holds; throws form::FormError
    // when it cannot be read, and nothing is started in its place.
    static std::unique_ptr<Session> open(const std::string& path);
    // The File menu's New: an empty form to be saved as `path`, where
    // nothing may be yet (form::FormError otherwise).
    static std::unique_ptr<Session> create(const std::string& path);

    // The recovery copy instead of the form (when recoveryOffered()), with
    // unsaved changes; the form's file name stays.
    void openRecovery();

    Document& document() { return *doc_; }
    const std::string& path() const { return path_; }
    const std::string& openError() const { return openError_; }
    // What the user should know about the file that is no refusal (a link
    // that leads to no file yet), or empty.
    const std::string& notice() const { return notice_; }
    // A recovery copy (beside the form, or in the designer's own folder)
    // newer than the form.
    bool recoveryOffered() const { return !offeredRecovery().empty(); }
    // Where that copy is, or empty.
    std::string offeredRecovery() const;
    // The recovery copy beside the form...
    static std::string recoveryPath(const std::string& path) { return path + ".recovery"; }
    // ...and where it goes when it cannot be written there (a read-only
    // folder): $XDG_STATE_HOME/tovra/recovery (~/.local/state/...), under
    // the form's whole path with each "/" as "%".
    static std::string fallbackRecoveryPath(const std::string& path);

    bool dirty() const { return doc_->state() != savedState_; }
    // "reverb.form" with a "*" when there are unsaved changes.
    std::string title() const;

    // Saves to the form file and removes the recovery copies. Throws
    // SaveError naming the file when it cannot be written, or when the file
    // changed on disk since it was read or last saved here (`overwrite`
    // saves over it all the same).
    void save(bool overwrite = false);
    // Saves to `path` (Save As, Select New File) and makes it the session's
    // file; the old file stays as it was. A file at `path` is replaced (the
    // designer has asked). Throws SaveError as save() does, and the
    // session's file stays the old one.
    void saveAs(const std::string& path);
    // Writes the recovery copy when there are unsaved changes and the last
    // copy is at least RecoveryInterval old; true when it wrote one. The copy
    // takes the form's permission bits and replaces whatever is at its name
    // (a link is replaced, never followed).
    bool tick(Clock::time_point now);
    // Where the last recovery copy went, or empty.
    const std::string& recoveryWritten() const { return recoveryWritten_; }
    // When tick() next has something to do: nullopt while it has nothing
    // (no unsaved changes, or none since the last copy).
    std::optional<Clock::time_point> nextTick() const;

private:
    struct Start {};  // the constructor that reads nothing
    Session(std::string path, Start) : path_(std::move(path)) {}
    // Reads path_ into doc_ (or starts an empty form where there is none);
    // throws form::FormError for a file that cannot be read.
    void load();
    void write(const std::string& path, bool checkStamp);

    std::string path_;
    std::unique_ptr<Document> doc_;
    std::string openError_, notice_;
    uint64_t savedState_ = 0;
    host::FileStamp stamp_;  // the form file as it was read or last saved here
    std::optional<Clock::time_point> lastRecovery_;
    uint64_t recoveredState_ = ~uint64_t(0);
    std::string recoveryWritten_;
};

}  // namespace design
