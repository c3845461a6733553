// The stored-key tables: reading and writing follow one table in its order,
// a key that waits for another is converted at its place and given after it,
// and every class's table round-trips what it writes.
#include <gtest/gtest.h>

#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"
#include "host/runtime/StoredKeys.h"
#include "tests/support.h"

namespace {

using namespace testing_support;
using host::StoredKey;
using host::Variant;
using host::VarType;

// A control whose three keys report the order they arrive in.
class Probe : public host::UserControl {
public:
    Probe() : UserControl({}) {}

    float get_A() const { return a; }
    void set_A(float v)
    {
        a = v;
        arrivals.push_back("A");
    }
    int16_t get_B() const { return b; }
    void set_B(int16_t v)
    {
        b = v;
        arrivals.push_back("B");
    }
    std::string get_C() const { return c; }
    void set_C(std::string v)
    {
        c = std::move(v);
        arrivals.push_back("C");
    }

    static std::span<const StoredKey> Keys()
    {
        static const StoredKey table[] = {
            host::stored<&Probe::get_A, &Probe::set_A>("A", VarType::Single, Variant::Integer(1)),
            host::stored<&Probe::get_B, &Probe::set_B>("B", VarType::Boolean, Variant::Integer(0), "C"),
            host::stored<&Probe::get_C, &Probe::set_C>("C", VarType::String, Variant::String("c")),
        };
        return table;
    }

    float a = 0;
    int16_t b = 0;
    std::string c;
    std::vector<std::string> arrivals;
};

TEST(StoredKeys, AKeyThatWaitsArrivesAfterTheOneItNames)
{
    host::PropertyBag bag;
    bag.set("b", Variant::Integer(3));  // keys match without regard to case
    Probe p;
    host::readKeys(p, bag, Probe::Keys());
    EXPECT_EQ(p.arrivals, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(p.a, 1.0f);
    EXPECT_EQ(p.b, host::vbTrue);  // read as Boolean
    EXPECT_EQ(p.c, "c");
}

TEST(StoredKeys, ABadValueFailsAtItsPlaceInTheTable)
{
    // B cannot be read as Boolean: A has arrived, C has not, B's wait is over.
    host::PropertyBag bag;
    bag.set("B", Variant::String("maybe"));
    Probe p;
    EXPECT_EQ(errorOf([&] { host::readKeys(p, bag, Probe::Keys()); }), host::err::TypeMismatch);
    EXPECT_EQ(p.arrivals, (std::vector<std::string>{"A"}));
}

TEST(StoredKeys, WritesInTableOrderInTheDeclaredTypesLeavingDefaultsOut)
{
    Probe p;
    p.a = 1;  // the default, an Integer 1, by value
    p.b = host::vbTrue;
    p.c = "x";
    host::PropertyBag bag;
    host::writeKeys(p, bag, Probe::Keys());
    ASSERT_EQ(bag.entries().size(), 2u);
    EXPECT_EQ(bag.entries()[0].first, "B");
    EXPECT_EQ(bag.entries()[0].second.type(), VarType::Boolean);
    EXPECT_EQ(bag.entries()[1].first, "C");
}

// What an instance writes, read into a fresh one and written again, is the
// same set: the read and the write follow the same keys with the same defaults.
TEST_F(ControlFixture, EveryClassRestoresWhatItWrites)
{
    for (const host::ClassInfo* cls : TovraCtl::classes()) {
        SCOPED_TRACE(std::string(cls->name));
        auto original = runtime.createNew(*cls, "a");
        // Every assignable Single and String member off its default first.
        for (const host::MemberInfo& m : cls->members) {
            if (m.kind != host::MemberKind::GetPut) continue;
            if (m.type == VarType::Single) host::invoke(*original, m.id, host::InvokeKind::Put, Variant::Single(3));
            if (m.type == VarType::String) host::invoke(*original, m.id, host::InvokeKind::Put, Variant::String("s"));
        }
        host::PropertyBag first, second;
        runtime.writeProperties(*original, first);
        auto restored = runtime.create(*cls, "b");
        runtime.readProperties(*restored, first);
        runtime.writeProperties(*restored, second);
        ASSERT_EQ(first.entries().size(), second.entries().size());
        for (size_t i = 0; i < first.entries().size(); ++i) {
            EXPECT_EQ(first.entries()[i].first, second.entries()[i].first);
            EXPECT_TRUE(sameValue(first.entries()[i].second, second.entries()[i].second)) << first.entries()[i].first;
        }
    }
}

// createNew is create and InitProperties: a new slider has its range and
// grid, where a created one waiting for ReadProperties has zeros.
TEST_F(ControlFixture, CreateNewGivesTheClassDefaults)
{
    const host::ClassInfo& slider = classOf("TovraCtl.Slider1");
    auto fresh = runtime.createNew(slider, "n");
    auto bare = runtime.create(slider, "b");
    namespace ids = TovraCtl::Slider1Ids;
    for (auto [id, value] : {std::pair{ids::Max, 100.0f}, std::pair{ids::Gran, 1.0f}, std::pair{ids::Step1, 1.0f}}) {
        EXPECT_EQ(host::invoke(*fresh, id, host::InvokeKind::Get).toSingle(), value);
        EXPECT_EQ(host::invoke(*bare, id, host::InvokeKind::Get).toSingle(), 0.0f);
    }
    for (const host::ClassInfo* cls : TovraCtl::classes()) {
        SCOPED_TRACE(std::string(cls->name));
        auto byHand = runtime.create(*cls, "h");
        runtime.initProperties(*byHand);
        host::PropertyBag a, b;
        runtime.writeProperties(*runtime.createNew(*cls, "n"), a);
        runtime.writeProperties(*byHand, b);
        ASSERT_EQ(a.entries().size(), b.entries().size());
        for (size_t i = 0; i < a.entries().size(); ++i)
            EXPECT_TRUE(sameValue(a.entries()[i].second, b.entries()[i].second)) << a.entries()[i].first;
    }
}

}  // namespace
