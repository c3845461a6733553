// A designer's session with one form file: opening it (or the recovery copy
// beside it), saving it with the atomic save of forms, unsaved changes, and
// the recovery copy written at most every 30 seconds while there are any.
//
// A form file that is refused is never written over: the session starts an
// empty form under another name beside it and keeps the refusal to show.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "design/Document.h"

namespace design {

class Session {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds RecoveryInterval{30};

    // Opens `path`: the form it holds, or an empty form when there is no
    // such file yet. A refused file gives an empty form under the first free
    // name "STEM-N.form" beside it, with the refusal in openError().
    explicit Session(std::string path);
    // The recovery copy instead of the form (when recoveryOffered()), with
    // unsaved changes; the form's file name stays.
    void openRecovery();

    Document& document() { return *doc_; }
    const std::string& path() const { return path_; }
    const std::string& openError() const { return openError_; }
    // A recovery copy lies beside the form, newer than the form.
    bool recoveryOffered() const;
    static std::string recoveryPath(const std::string& path) { return path + ".recovery"; }

    bool dirty() const { return doc_->state() != savedState_; }
    // "reverb.form" with a "*" when there are unsaved changes.
    std::string title() const;

    // Saves to the form file and removes the recovery copy. Throws
    // form::FormError naming the file when it cannot be written.
    void save();
    // Writes the recovery copy when there are unsaved changes and the last
    // copy is at least RecoveryInterval old; true when it wrote one. The copy
    // takes the form's permission bits and replaces whatever is at its name
    // (a link is replaced, never followed).
    bool tick(Clock::time_point now);

private:
    std::string path_;
    std::unique_ptr<Document> doc_;
    std::string openError_;
    uint64_t savedState_ = 0;
    std::optional<Clock::time_point> lastRecovery_;
    uint64_t recoveredState_ = ~uint64_t(0);
};

}  // namespace design
