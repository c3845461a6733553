// Subscriptions (host/value/Signal.h) and the runtime's hooks made of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"
#include "host/value/Signal.h"

namespace {

using host::Connection;

TEST(Signal, CallsEachConnectionInOrderUntilItIsUndoneInAnyOrder)
{
    host::Signal<int> s;
    std::string heard;
    Connection a = s.connect([&](int v) { heard += "a" + std::to_string(v); });
    Connection b = s.connect([&](int v) { heard += "b" + std::to_string(v); });
    std::optional<Connection> c = s.connect([&](int v) { heard += "c" + std::to_string(v); });
    s(1);
    EXPECT_EQ(heard, "a1b1c1");
    b.disconnect();  // the middle one, not the last made
    s(2);
    EXPECT_EQ(heard, "a1b1c1a2c2");
    c.reset();  // a connection that goes undoes itself
    s(3);
    EXPECT_EQ(heard, "a1b1c1a2c2a3");
    EXPECT_FALSE(b.connected());
    EXPECT_TRUE(a.connected());
    a = s.connect([&](int) { heard += "!"; });  // taking another undoes the one held
    s(4);
    EXPECT_EQ(heard, "a1b1c1a2c2a3!");
}

TEST(Signal, ConnectionsMadeOrUndoneWhileItRunsTakeEffectAsTheyShould)
{
    host::Signal<> s;
    std::vector<std::string> heard;
    Connection self, other, later;
    self = s.connect([&] {
        heard.push_back("self");
        self.disconnect();   // itself, while it runs
        other.disconnect();  // one not yet called in this round
        later = s.connect([&] { heard.push_back("later"); });
    });
    other = s.connect([&] { heard.push_back("other"); });
    s();
    EXPECT_EQ(heard, std::vector<std::string>{"self"});
    s();
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "later"}));
}

TEST(Signal, EitherSideMayGoFirst)
{
    Connection kept;
    {
        host::Signal<> s;
        kept = s.connect([] {});
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_FALSE(kept.connected());
    kept.disconnect();  // of a signal that is gone: nothing happens
    host::Signal<> s;
    {
        const Connection gone = s.connect([] { ADD_FAILURE() << "called after its connection went"; });
    }
    EXPECT_TRUE(s.empty());
    s();
}

TEST(Question, TheNewestConnectionAnswersAndTheOnesBeforeItAgainOnceItIsGone)
{
    host::Question<int(int)> q;
    EXPECT_EQ(q.ask(1), std::nullopt);
    Connection first = q.connect([](int v) { return v + 10; });
    std::optional<Connection> second = q.connect([](int v) { return v + 20; });
    Connection third = q.connect([](int v) { return v + 30; });
    EXPECT_EQ(q.ask(1), 31);
    third.disconnect();
    EXPECT_EQ(q.ask(1), 21);
    Connection fourth = q.connect([](int v) { return v + 40; });
    second.reset();  // one in the middle: the newest still answers
    EXPECT_EQ(q.ask(1), 41);
    fourth.disconnect();
    EXPECT_EQ(q.ask(1), 11);
    Connection once;
    once = q.connect([&](int v) {
        once.disconnect();  // answers, and goes while it does
        return v + 50;
    });
    EXPECT_EQ(q.ask(1), 51);
    EXPECT_EQ(q.ask(1), 11);
}

// The runtime's hooks: several containers may listen at once, and a message
// box is answered by the newest, or OK with none.
TEST(RuntimeHooks, ObserversDrawingAndTheMessageBoxAreSubscriptions)
{
    struct Count : host::Observer {
        int changes = 0;
        void propertyChanged(host::UserControl&, std::string_view) override { ++changes; }
    } one, two;
    host::Runtime runtime;
    const Connection a = runtime.observe(one);
    std::optional<Connection> b = runtime.observe(two);
    int drawn = 0;
    const Connection drawing = runtime.drawn.connect([&](host::UserControl&, bool) { ++drawn; });
    const auto button = runtime.createNew(*TovraCtl::findClass("TovraCtl.Button1"), "b");
    runtime.showFirstTime(*button);
    EXPECT_GT(one.changes, 0);
    EXPECT_EQ(one.changes, two.changes);
    EXPECT_GT(drawn, 0);
    b.reset();
    const int before = two.changes;
    button->PropertyChanged(TovraCtl::Button1Ids::Caption);
    EXPECT_EQ(two.changes, before);

    // Quiet: nothing is heard while it lives.
    const int changes = one.changes, draws = drawn;
    {
        const host::Runtime::Quiet quiet(runtime);
        button->PropertyChanged(TovraCtl::Button1Ids::Caption);
        runtime.repaint(*button);
    }
    EXPECT_EQ(one.changes, changes);
    EXPECT_EQ(drawn, draws);

    EXPECT_EQ(button->MsgBox("no one listens"), 1);
    std::string asked;
    const Connection box =
        runtime.messageBox.connect([&](host::UserControl&, std::string_view p, int, std::string_view) {
            asked = p;
            return 7;
        });
    EXPECT_EQ(button->MsgBox("Yes or no?", 4), 7);
    EXPECT_EQ(asked, "Yes or no?");
}

}  // namespace
