#include "host/com/Registry.h"

#include "host/value/AtomicFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"
#include "host/value/Json.h"
#include "host/value/JsonDepth.h"

namespace host {

namespace fs = std::filesystem;
// Insertion order is kept, so that a rewrite leaves other entries as written.
using Json = host::Json;

namespace {

// What the file says it is: "format" and "version" at its top level.
constexpr std::string_view Format = "tovra-registry";
constexpr int FormatVersion = 1;

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

[[noreturn]] void damaged(const fs::path& file, const std::string& what)
{
    throw Error(err::InvalidProcedureCall, "registry " + quoted(file) + " is damaged: " + what);
}

std::string envOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string_view jsonTypeName(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    default: return "a number";
    }
}

// "WHERE is an array, not WHAT" unless ok.
void expect(bool ok, const fs::path& file, const std::string& where, const Json& value, std::string_view what)
{
    if (ok) return;
    std::string why = where;
    why += " is ";
    why += value.is_string() || value.is_number() ? value.dump() : std::string(jsonTypeName(value));
    why += ", not ";
    why += what;
    damaged(file, why);
}

// The parts this code reads and rewrites must have the shape it expects;
// anything else in the file is kept as it is.
void checkShape(const fs::path& file, const Json& reg)
{
    expect(reg.is_object(), file, "the top level", reg, "an object");
    if (reg.contains("format"))
        expect(reg["format"] == Format, file, "\"format\"", reg["format"], "\"tovra-registry\"");
    if (reg.contains("version")) expect(reg["version"] == FormatVersion, file, "\"version\"", reg["version"], "1");
    for (const std::string section : {"libraries", "classes", "progIds"}) {
        if (!reg.contains(section)) continue;
        const Json& s = reg[section];
        expect(s.is_object(), file, "/" + section, s, "an object");
        for (const auto& [key, value] : s.items()) {
            std::string where = "/" + section;
            where += "/";
            where += key;
            if (section == "progIds") {
                expect(value.is_string(), file, where, value, "a class id");
                continue;
            }
            expect(value.is_object(), file, where, value, "an object");
            if (value.contains("library"))
                expect(value["library"].is_string(), file, where + "/library", value["library"], "a library id");
        }
    }
}

// The three sections, made where missing. The top level is an ordered map
// kept in a vector: it gets all its keys before any reference into it is
// taken, so that no later insertion moves a section away under one.
void addSections(Json& reg)
{
    for (const char* name : {"libraries", "classes", "progIds"})
        if (!reg.contains(name)) reg[name] = Json::object();
}

// Brackets nested deeper than the limit, found before the parser builds them
// (a deep enough file would exhaust the stack of whatever walks it).
void checkDepth(const fs::path& file, std::string_view text)
{
    const size_t at = jsonTooDeep(text, MaxRegistryJsonDepth);
    if (at == std::string_view::npos) return;
    const std::string_view before = text.substr(0, at);
    const size_t line = size_t(std::count(before.begin(), before.end(), '\n')) + 1;
    const size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    damaged(file, "JSON nested deeper than " + std::to_string(MaxRegistryJsonDepth) + " levels at line " +
                      std::to_string(line) + ", column " + std::to_string(at - lineStart + 1));
}

// The registry as it is on disk; an absent file is an empty registry.
Json readRegistry(const fs::path& file, bool& exists)
{
    struct stat st {};
    exists = ::stat(file.c_str(), &st) == 0;
    if (!exists && errno == ENOENT) {
        Json empty{{"format", Format}, {"version", FormatVersion}};
        addSections(empty);
        return empty;
    }
    std::ifstream in(file, std::ios::binary);
    if (!exists || !in || !S_ISREG(st.st_mode))
        throw Error(err::InvalidProcedureCall,
                    "cannot read registry " + quoted(file) + ": " +
                        (exists && !S_ISREG(st.st_mode) ? "not a file" : std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Error(err::InvalidProcedureCall, "cannot read registry " + quoted(file));
    const std::string bytes = std::move(text).str();
    checkDepth(file, bytes);
    Json reg;
    try {
        reg = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, ..." less its tag.
        std::string why = e.what();
        if (const size_t tag = why.find("] "); tag != std::string::npos) why.erase(0, tag + 2);
        damaged(file, "not JSON: " + why);
    }
    checkShape(file, reg);
    addSections(reg);
    return reg;
}

// The text of the registry: a line for each top-level key and for each entry
// of the three sections, every value on its one line as compact JSON. What
// other libraries and tools wrote is kept as compact as it came (a value
// pretty-printed line by line grows with its depth).
std::string registryText(const Json& reg)
{
    std::string out = "{";
    bool firstKey = true;
    for (const auto& [key, value] : reg.items()) {
        out += firstKey ? "\n  " : ",\n  ";
        firstKey = false;
        out += Json(key).dump();
        out += ": ";
        const bool section = key == "libraries" || key == "classes" || key == "progIds";
        if (!section || value.empty()) {
            out += value.dump();
            continue;
        }
        out += "{";
        bool firstEntry = true;
        for (const auto& [name, entry] : value.items()) {
            out += firstEntry ? "\n    " : ",\n    ";
            firstEntry = false;
            out += Json(name).dump();
            out += ": ";
            out += entry.dump();
        }
        out += "\n  }";
    }
    out += "\n}\n";
    return out;
}

// Replaces the file in one step: a new file beside it, flushed to disk, then
// renamed over it, so that a reader sees the old registry or the new one.
void writeRegistry(const fs::path& file, const Json& reg)
{
    if (const std::string why = replaceFile(file.string(), registryText(reg)); !why.empty())
        throw Error(err::InvalidProcedureCall, "cannot write registry " + quoted(file) + ": " + why);
}

// Nothing but the format and the empty sections: no library left, nothing
// of anyone else's.
bool isEmptyRegistry(const Json& reg)
{
    for (const auto& [key, value] : reg.items()) {
        if (key == "format" || key == "version") continue;
        if (!(key == "libraries" || key == "classes" || key == "progIds") || !value.empty()) return false;
    }
    return true;
}

// Makes the registry's folder when missing.
void makeFolder(const fs::path& file)
{
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw Error(err::InvalidProcedureCall, "cannot make the registry folder " + quoted(dir) + ": " + ec.message());
}

// Holds the registry for one read-change-write, against other processes
// doing the same: an exclusive advisory lock on REGISTRY.lock beside it. The
// holder removes the lock file as it lets go, so none is left lying about; a
// process that waited on a file removed meanwhile sees that it no longer
// holds the file at that name, and takes the lock again on the new one.
class RegistryLock {
public:
    explicit RegistryLock(const fs::path& registry) : path_(registry.string() + ".lock")
    {
        for (;;) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) fail(std::strerror(errno));
            int locked;
            while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
            if (locked != 0) fail(std::strerror(errno));
            struct stat held = {}, named = {};
            if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(fd_);  // removed by the holder before: take the new one
        }
    }
    ~RegistryLock()
    {
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    [[noreturn]] void fail(const std::string& why)
    {
        const int e = errno;
        if (fd_ >= 0) ::close(fd_);
        errno = e;
        throw Error(err::InvalidProcedureCall, "cannot lock the registry with " + quoted(fs::path(path_)) + ": " + why);
    }

    std::string path_;
    int fd_ = -1;
};

// Takes the library's entries out of `reg`; see unregisterLibrary. True
// when there were any.
bool removeLibrary(Json& reg, const LibraryInfo& lib)
{
    Json& libraries = reg["libraries"];
    Json& classes = reg["classes"];
    Json& progIds = reg["progIds"];
    const size_t before = libraries.size() + classes.size() + progIds.size();

    for (auto it = libraries.begin(); it != libraries.end();)
        it = equalsIgnoringCase(it.key(), lib.libid) ? libraries.erase(it) : std::next(it);

    std::vector<std::string> removed;
    const auto ours = [&](const std::string& clsid, const Json& entry) {
        if (findClassById(lib, clsid)) return true;
        return entry.contains("library") && equalsIgnoringCase(entry["library"].get<std::string>(), lib.libid);
    };
    for (auto it = classes.begin(); it != classes.end();) {
        if (!ours(it.key(), it.value())) {
            ++it;
            continue;
        }
        removed.push_back(it.key());
        it = classes.erase(it);
    }
    const auto leadsToRemoved = [&](const std::string& clsid) {
        for (const std::string& r : removed)
            if (equalsIgnoringCase(r, clsid)) return true;
        return findClassById(lib, clsid) != nullptr;
    };
    for (auto it = progIds.begin(); it != progIds.end();)
        it = leadsToRemoved(it.value().get<std::string>()) ? progIds.erase(it) : std::next(it);
    return libraries.size() + classes.size() + progIds.size() < before;
}

}  // namespace

fs::path registryPath()
{
    if (const std::string r = envOrEmpty("TOVRA_REGISTRY"); !r.empty()) return r;
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (const std::string x = envOrEmpty("XDG_DATA_HOME"); !x.empty() && x.front() == '/')
        return fs::path(x) / "tovra" / "registry.json";
    std::string home = envOrEmpty("HOME");
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    if (home.empty()) throw Error(err::InvalidProcedureCall, "no registry: neither TOVRA_REGISTRY nor HOME is set");
    return fs::path(home) / ".local" / "share" / "tovra" / "registry.json";
}

std::string moduleFileOf(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        throw Error(err::InvalidProcedureCall, "cannot tell which file holds the library's code");
    // The program itself has no name in its link map.
    std::error_code ec;
    const fs::path file = map->l_name[0] ? fs::path(map->l_name) : fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error(err::InvalidProcedureCall, "cannot tell which file holds the library's code: " + ec.message());
    const fs::path canonical = fs::weakly_canonical(file, ec);
    return (ec ? fs::absolute(file) : canonical).string();
}

void registerLibrary(const LibraryInfo& lib, const fs::path& registry, const std::string& file)
{
    makeFolder(registry);
    const RegistryLock lock(registry);
    bool exists = false;
    Json reg = readRegistry(registry, exists);
    removeLibrary(reg, lib);

    reg["libraries"][std::string(lib.libid)] = {
        {"name", lib.name}, {"description", lib.description}, {"version", versionText(lib)},
        {"lcid", lib.lcid}, {"control", lib.controlLibrary},  {"path", file},
    };
    Json& classes = reg["classes"];
    Json& progIds = reg["progIds"];
    for (const ClassInfo* c : lib.classes()) {
        classes[std::string(c->clsid)] = {
            {"name", c->name},
            {"progId", c->progId},
            {"library", lib.libid},
            {"server", file},
            {"threading", lib.threadingModel},
            {"toolboxBitmap", c->toolboxBitmap},
            {"miscStatus", c->miscStatus},
            {"interface", c->iid},
            {"events", c->eventIid},
        };
        progIds[std::string(c->progId)] = c->clsid;
    }
    writeRegistry(registry, reg);
}

bool unregisterLibrary(const LibraryInfo& lib, const fs::path& registry)
{
    // No file, nothing to take out (and no folder or lock file to make).
    if (struct stat st{}; ::stat(registry.c_str(), &st) != 0 && errno == ENOENT) return false;
    const RegistryLock lock(registry);
    bool exists = false;
    Json reg = readRegistry(registry, exists);
    if (!exists) return false;
    const bool removed = removeLibrary(reg, lib);
    if (!isEmptyRegistry(reg)) {
        if (removed) writeRegistry(registry, reg);
        return removed;
    }
    if (::unlink(registry.c_str()) != 0)
        throw Error(err::InvalidProcedureCall,
                    "cannot remove the empty registry " + quoted(registry) + ": " + std::strerror(errno));
    return removed;
}

}  // namespace host
