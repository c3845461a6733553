#include "lv2/Accessibility.h"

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
    host::Connection start;                // last: it goes first
};

Accessibility::Accessibility(tovra::Screen& screen, std::function<void(const std::string&)> log)
    : impl_(std::make_unique<Impl>(screen, std::move(log)))
{
    Impl& m = *impl_;
    m.start = m.core.idled.connect([&m](bool) {
        if (m.session) return;
        m.session.emplace(m.core, m.core.title(), m.err);
        m.start.disconnect();
    });
}

Accessibility::~Accessibility() = default;

}  // namespace lv2ui
