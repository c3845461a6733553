/*
 * Keeps one process-wide list of added library records behind a mutex and answers lookups from
 * TovraCtl's tables first, then from that list in order. addLibrary checks a new record against
 * the known ones and appends it under a single lock, while the lookups either search under that
 * lock or work on a copy taken under it. Records are held by pointer and compared by address, so
 * the list owns none of them.
 */
#include "form/Libraries.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "host/value/IgnoringCase.h"

namespace form {

namespace {

// The libraries added, under their lock. TovraCtl's own stand apart: its
// tables are constant and need none.
struct Added {
    std::mutex mutex;
    std::vector<const host::LibraryInfo*> list;
};

// Built at the first call, which the language makes happen once even with several threads, so
// adding a library during another file's static initialisation finds the list ready.
Added& added()
{
    static Added a;
    return a;
}

const host::ClassInfo* inLibrary(const host::LibraryInfo& lib, std::string_view name)
{
    for (const host::ClassInfo* c : lib.classes())
        if (host::equalsIgnoringCase(c->progId, name) || host::equalsIgnoringCase(c->clsid, name)) return c;
    return nullptr;
}

// Compares addresses, not names: a copy of a class record does not count as held.
bool holds(const host::LibraryInfo& lib, const host::ClassInfo& cls)
{
    const auto classes = lib.classes();
    return std::find(classes.begin(), classes.end(), &cls) != classes.end();
}

// Why the library cannot be added beside those known, or empty.
std::string refusal(const host::LibraryInfo& lib, const std::vector<const host::LibraryInfo*>& known)
{
    const std::string name(lib.name);
    if (name.empty()) return "a library needs a name";
    // The callable itself is tested before it is called, since a record may leave it unset.
    if (!lib.classes || lib.classes().empty()) return "the library " + name + " has no classes";
    for (const host::LibraryInfo* other : known)
        if (host::equalsIgnoringCase(other->name, name)) return "a library named " + name + " is there already";
    for (const host::ClassInfo* c : lib.classes()) {
        const std::string progId(c->progId), at = name + ": the class \"" + std::string(c->name) + "\" ";
        if (!c->create) return at + "has no factory (create)";
        // For the library MyLib, "mylib.Meter" passes; "MyLibX.Meter" fails because its first six
        // characters are not "MyLib."; "MyLib." alone fails by its length, as no class name
        // follows the dot.
        if (!host::equalsIgnoringCase(progId.substr(0, name.size() + 1), name + ".") ||
            progId.size() <= name.size() + 1)
            return at + "has the ProgID \"" + progId + "\", which is not " + name + ".CLASS";
        if (c->clsid.size() < 3 || !c->clsid.starts_with("{") || !c->clsid.ends_with("}"))
            return at + "needs a class id in braces (such as uuidgen makes: {...})";
        for (const host::LibraryInfo* other : known)
            for (std::string_view id : {c->progId, c->clsid})
                if (const host::ClassInfo* taken = inLibrary(*other, id))
                    return at + "has the " + (id == c->progId ? "ProgID " : "class id ") + std::string(id) +
                           ", which " + std::string(taken->progId) + " of " + std::string(other->name) + " has";
        for (const host::ClassInfo* d : lib.classes())
            if (d != c &&
                (host::equalsIgnoringCase(d->progId, c->progId) || host::equalsIgnoringCase(d->clsid, c->clsid)))
                return at + "shares its ProgID or class id with \"" + std::string(d->name) + "\"";
    }
    return {};
}

}  // namespace

void addLibrary(const host::LibraryInfo& library)
{
    Added& a = added();
    const std::lock_guard hold(a.mutex);
    // A record already known returns before refusal() runs, which would otherwise reject it for
    // having its own name. The lock is held from here to the push, so two threads cannot both pass
    // the check with the same name.
    if (&library == &TovraCtl::library() || std::find(a.list.begin(), a.list.end(), &library) != a.list.end()) return;
    std::vector<const host::LibraryInfo*> known{&TovraCtl::library()};
    known.insert(known.end(), a.list.begin(), a.list.end());
    if (const std::string why = refusal(library, known); !why.empty()) throw LibraryError(why);
    a.list.push_back(&library);
}

// Returns a copy, so that a caller can walk the list without the lock while another thread adds to
// it.
std::vector<const host::LibraryInfo*> libraries()
{
    std::vector<const host::LibraryInfo*> out{&TovraCtl::library()};
    Added& a = added();
    const std::lock_guard hold(a.mutex);
    out.insert(out.end(), a.list.begin(), a.list.end());
    return out;
}

const host::ClassInfo* findClass(std::string_view name)
{
    if (const host::ClassInfo* c = TovraCtl::findClass(name)) return c;
    Added& a = added();
    const std::lock_guard hold(a.mutex);
    for (const host::LibraryInfo* lib : a.list)
        if (const host::ClassInfo* c = inLibrary(*lib, name)) return c;
    return nullptr;
}

const host::LibraryInfo* libraryOf(const host::ClassInfo& cls)
{
    // The lock is already released while this loop runs on the copy; the range-for keeps the
    // returned vector alive until it ends.
    for (const host::LibraryInfo* lib : libraries())
        if (holds(*lib, cls)) return lib;
    return nullptr;
}

}  // namespace form
