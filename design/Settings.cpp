/*
 * Turns the designer's settings into a small JSON file and back. Reading starts from the defaults
 * and overwrites a field only when its own value passes the checks, so one bad entry doesn't cost
 * the others. The list of recent forms is kept in memory by textual comparison of normalised
 * absolute paths, and reaches the disk only through writeSettings.
 */
#include "design/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/value/AtomicFile.h"

namespace design {

namespace fs = std::filesystem;

namespace {

constexpr int MaxSide = 16384;
constexpr size_t MaxSettingsBytes = 1 << 20;

// Normalises by text alone: "." and ".." are folded without following links, so two links to one
// file stay two entries.
std::string absolute(const std::string& path)
{
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

void Settings::remember(const std::string& path)
{
    // A copy taken before the list changes, so `path` may itself refer to an element of `recent`.
    const std::string p = absolute(path);
    forget(p);
    recent.insert(recent.begin(), p);
    if (recent.size() > MaxRecent) recent.resize(MaxRecent);
}

void Settings::forget(const std::string& path)
{
    const std::string p = absolute(path);
    std::erase(recent, p);
}

std::string settingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
    if (config && *config == '/') return (fs::path(config) / "tovra" / "design.json").string();
    if (home && *home) return (fs::path(home) / ".config" / "tovra" / "design.json").string();
    return {};
}

Settings readSettings(const std::string& path)
{
    Settings s;
    if (path.empty()) return s;
    struct stat st {};
    const int fd = host::openRegularFile(path, true, st);
    if (fd < 0) return s;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        // The error test comes first, as a negative n would become a huge size_t.
        if (n < 0 || text.size() + size_t(n) > MaxSettingsBytes) break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    // With exceptions off, broken text gives a discarded value, which is no object, so the
    // defaults are returned.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return s;
    const auto side = [&](const char* key, int min, int& out) {
        const auto it = j.find(key);
        // The type is tested before the range: a width of 799, 900.5 or "900" leaves 1200.
        if (it != j.end() && it->is_number_integer() && *it >= min && *it <= MaxSide) out = it->get<int>();
    };
    side("width", Settings::MinWidth, s.width);
    side("height", Settings::MinHeight, s.height);
    if (const auto it = j.find("recent"); it != j.end() && it->is_array())
        for (const nlohmann::json& p : *it)
            if (p.is_string() && !p.get<std::string>().empty() &&
                p.get<std::string>().find('\0') == std::string::npos && s.recent.size() < Settings::MaxRecent)
                s.recent.push_back(p.get<std::string>());
    return s;
}

std::string writeSettings(const std::string& path, const Settings& s)
{
    if (path.empty()) return "no place for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return ec.message();
    nlohmann::json j = {{"width", s.width}, {"height", s.height}, {"recent", s.recent}};
    // A path that is not UTF-8 is written with its odd bytes replaced: one
    // entry that no longer opens, never a lost file.
    return host::replaceFile(path, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace design
