// Shared fixtures: a runtime with a recorder of everything the controls do,
// written as the script container writes it ("changed s Value", "paint s"),
// and a directory of each test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"

namespace testing_support {

class Recorder : public host::Observer {
public:
    std::vector<std::string> lines;

    void propertyChanged(host::UserControl& c, std::string_view name) override
    {
        lines.push_back("changed " + c.path() + " " + std::string(name));
    }
    void eventRaised(host::UserControl& c, const host::EventInfo& e) override
    {
        lines.push_back("event " + c.path() + " " + std::string(e.name));
    }
    void painted(host::UserControl& c) override { lines.push_back("paint " + c.path()); }
    void captureSet(host::UserControl& c) override { lines.push_back("capture " + c.path()); }
    void captureReleased(host::UserControl& c) override { lines.push_back("release " + c.path()); }

    // The lines recorded since the last call.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

struct ControlFixture : ::testing::Test {
    host::Runtime runtime;
    Recorder recorder;
    const host::Connection recording = runtime.observe(recorder);

    // A new instance (Initialize, InitProperties), with the recorder emptied.
    template <class C = host::UserControl>
    std::unique_ptr<C> make(std::string_view progId, int w = 0, int h = 0, std::string name = "s")
    {
        auto c = runtime.createNew(classOf(progId), std::move(name), w, h);
        recorder.take();
        return std::unique_ptr<C>(static_cast<C*>(c.release()));
    }

    // A restored instance (Initialize, ReadProperties from the bag).
    template <class C = host::UserControl>
    std::unique_ptr<C> load(std::string_view progId, host::PropertyBag& bag, int w = 0, int h = 0)
    {
        auto c = create(progId, w, h, "s");
        runtime.readProperties(*c, bag);
        return std::unique_ptr<C>(static_cast<C*>(c.release()));
    }

    static const host::ClassInfo& classOf(std::string_view progId)
    {
        const host::ClassInfo* cls = TovraCtl::findClass(progId);
        if (!cls) throw std::runtime_error("no class " + std::string(progId));
        return *cls;
    }

    std::unique_ptr<host::UserControl> create(std::string_view progId, int w, int h, std::string name)
    {
        return runtime.create(classOf(progId), std::move(name), w, h);
    }

    host::PropertyBag save(host::UserControl& c)
    {
        host::PropertyBag bag;
        runtime.writeProperties(c, bag);
        return bag;
    }
};

// The 0xBBGGRR colour of one pixel of a control's image.
inline uint32_t colorAt(const host::UserControl& c, int x, int y) { return host::fromPixel(c.image().pixel(x, y)); }

using Lines = std::vector<std::string>;

// The error number a call fails with, or 0 when it succeeds.
inline int errorOf(auto&& f)
{
    try {
        f();
    } catch (const host::Error& e) {
        return e.number();
    }
    return 0;
}

// One script container for a whole test; each run() returns what its lines printed.
struct Session {
    app::ScriptContainer sc;

    std::string run(const std::string& script)
    {
        std::istringstream in(script);
        std::ostringstream out;
        sc.run(in, out);
        return out.str();
    }
};

// A directory of the test's own, made new under the test's temporary
// directory (a unique name: concurrent runs of the suite never meet in it)
// and removed with all it holds at the end, read-only parts too.
class TempDir {
public:
    TempDir()
    {
        std::string name = (std::filesystem::path(::testing::TempDir()) / "tovra-test.XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a directory from " + name);
        path_ = name;
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        // Each directory opened up before it is entered.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto i = fs::recursive_directory_iterator(path_, ec); !ec && i != fs::recursive_directory_iterator();
             i.increment(ec))
            if (std::error_code e; i->is_directory(e) && !i->is_symlink(e))
                fs::permissions(i->path(), fs::perms::owner_all, fs::perm_options::add, e);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of NAME in it.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
