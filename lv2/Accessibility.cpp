#include "lv2/Accessibility.h"

#include <poll.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <streambuf>
#include <utility>

#include "a11y/Session.h"
#include "form/Screen.h"

namespace lv2ui {

namespace {

// A stream whose lines go to the UI's log.
class LogLines final : public std::streambuf {
public:
    explicit LogLines(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    ~LogLines() override
    {
        if (!line_.empty()) log_(line_);
    }

private:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (traits_type::to_char_type(c) != '\n') {
            line_ += traits_type::to_char_type(c);
        } else if (!line_.empty()) {
            log_(line_);
            line_.clear();
        }
        return c;
    }
    std::function<void(const std::string&)> log_;
    std::string line_;
};

// Something came on the descriptor within `ms` milliseconds.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// A screen reader asks one question at a time, each when it has the answer
// to the last, dozens for each change of the focus. Answered only at the
// host's idle calls (30 a second in jalv), a Tab took Orca seven seconds to
// speak. So once a round has questions to answer, the next ones are waited
// for and answered in the same round, each within GapMs of the last, for at
// most BurstMs of the host's thread; a round with none waits for nothing.
constexpr int GapMs = 3;
constexpr std::chrono::milliseconds BurstMs(10);

}  // namespace

struct Accessibility::Impl {
    Impl(tovra::Screen& screen, std::function<void(const std::string&)> log)
        : core(tovra::core::of(screen)), lines(std::move(log))
    {
    }
    form::Screen& core;
    LogLines lines;
    std::ostream err{&lines};
    std::optional<a11y::Session> session;  // after the stream it writes to
    bool asked = false;                    // questions came for this round
    // Each round of the screen's idle work: `before` the session's own pump,
    // `after` it. Last: they go first.
    host::Connection before, after;

    void burst()
    {
        if (!std::exchange(asked, false) || !session) return;
        const auto end = std::chrono::steady_clock::now() + BurstMs;
        while (std::chrono::steady_clock::now() < end && session->active() && readable(session->fd(), GapMs))
            session->pump(false);
    }
};

Accessibility::Accessibility(tovra::Screen& screen, std::function<void(const std::string&)> log)
    : impl_(std::make_unique<Impl>(screen, std::move(log)))
{
    Impl& m = *impl_;
    m.before = m.core.idled.connect([&m](bool) {
        if (m.session) {
            m.asked = m.session->active() && readable(m.session->fd(), 0);
            return;
        }
        m.session.emplace(m.core, m.core.title(), m.err);
        // (The session pumps in each round from the next on, between these two.)
        m.after = m.core.idled.connect([&m](bool) { m.burst(); });
    });
}

Accessibility::~Accessibility() = default;

}  // namespace lv2ui
