// JSON as the program reads it (host/value/Json.h): objects keep their keys
// in the order they came at every size, find each through their index after
// copies, moves and erases, and a key costs the same however many came
// before it. The form reader built on it refuses a repeated key with the
// object's path at every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "form/FormFile.h"
#include "host/value/Json.h"

namespace {

using host::Json;

std::string key(size_t i)
{
    std::string k(1, 'k');
    return k += std::to_string(i);
}

// An object's text with keys k0..k(n-1) in a shuffled order, each holding its number.
std::vector<size_t> shuffled(size_t n)
{
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(n)));
    return order;
}

std::string objectText(const std::vector<size_t>& order)
{
    std::string text = "{";
    for (const size_t i : order) {
        if (text.size() > 1) text += ',';
        text += '"' + key(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// Every key of `order` in `o`, in that order, each found with its number.
void expectKeys(const Json& o, const std::vector<size_t>& order, const std::string& what)
{
    ASSERT_EQ(o.size(), order.size()) << what;
    size_t at = 0;
    for (const auto& [k, v] : o.items()) ASSERT_EQ(k, key(order[at++])) << what;
    for (const size_t i : order) {
        const auto it = o.find(key(i));
        ASSERT_NE(it, o.end()) << what << " " << key(i);
        ASSERT_EQ(it->get<size_t>(), i) << what << " " << key(i);
    }
    EXPECT_EQ(o.find("k"), o.end()) << what;
    EXPECT_FALSE(o.contains("k-1")) << what;
}

TEST(Json, ObjectsKeepTheirOrderAndFindEveryKeyAtEverySize)
{
    for (const size_t n : {1, 8, 9, 17, 1000, 20000}) {
        const std::string size = std::to_string(n) + " keys";
        std::vector<size_t> order = shuffled(n);
        Json o = Json::parse(objectText(order));
        expectKeys(o, order, size);
        EXPECT_EQ(o.dump(), objectText(order)) << size;

        // A copy is found in as its original is, and grows on its own.
        Json copy = o;
        copy[key(n)] = n;
        expectKeys(o, order, size + ", the original of a copy");
        EXPECT_EQ(copy.at(key(n)), n) << size;
        const Json moved = std::move(copy);
        EXPECT_EQ(moved.size(), n + 1) << size;
        EXPECT_EQ(moved.at(key(order.front())), order.front()) << size;

        // An erase keeps the order of the others and finds them at their new places.
        const size_t gone = order[order.size() / 2];
        EXPECT_EQ(o.erase(key(gone)), 1u) << size;
        order.erase(order.begin() + std::ptrdiff_t(order.size() / 2));
        expectKeys(o, order, size + ", one erased");
        EXPECT_FALSE(o.contains(key(gone))) << size;
        o[key(gone)] = gone;  // back, at the end
        order.push_back(gone);
        expectKeys(o, order, size + ", the erased key added again");

        o.clear();
        EXPECT_TRUE(o.empty());
        EXPECT_FALSE(o.contains(key(order.front()))) << size;
    }
}

TEST(Json, AKeyTheTextRepeatsKeepsItsFirstPlaceAndTakesTheLastValue)
{
    // As nlohmann's own parser does; the form reader refuses such a text.
    for (const size_t n : {3, 100}) {
        std::string text = "{\"a\":1";
        for (size_t i = 0; i < n; ++i) text += ",\"" + key(i) + "\":0";
        const Json o = Json::parse(text + ",\"a\":2}");
        EXPECT_EQ(o.size(), n + 1);
        EXPECT_EQ(o.begin().key(), "a");
        EXPECT_EQ(o.at("a"), 2);
    }
}

// A key that counts how often it is compared.
struct CountedKey {
    size_t n;
    static inline size_t comparisons = 0;
    friend bool operator==(const CountedKey& a, const CountedKey& b)
    {
        ++comparisons;
        return a.n == b.n;
    }
};

}  // namespace

template <> struct std::hash<CountedKey> {
    size_t operator()(const CountedKey& k) const { return std::hash<size_t>{}(k.n) * 0x9E3779B97F4A7C15u; }
};

namespace {

TEST(Json, AKeyIsComparedWithAFewOthersHoweverManyCameBefore)
{
    // The last thousand keys added to an object of a thousand and to one of
    // a hundred thousand: each is compared with about as few keys as the
    // first, where an ordered search compares it with every key before it.
    for (const size_t n : {1000, 100000}) {
        host::IndexedObject<CountedKey, int> o;
        for (size_t i = 0; i + 1000 < n; ++i) o.emplace(CountedKey{i}, 0);
        CountedKey::comparisons = 0;
        for (size_t i = n - 1000; i < n; ++i) o.emplace(CountedKey{i}, 0);
        for (size_t i = 0; i < n; i += n / 1000) ASSERT_NE(o.find(CountedKey{i}), o.end());
        EXPECT_LT(CountedKey::comparisons, 4000u) << n << " keys";
    }
}

// ---- The form reader -----------------------------------------------------------------

std::string formWithProperties(const std::string& properties)
{
    return R"({"format":"tovra-form","version":1,"width":4800,"height":1800,"controls":[)"
           R"({"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":4800,"height":1800,)"
           R"("properties":)" +
           properties + "}]}";
}

TEST(Json, TheFormReaderRefusesARepeatedKeyAtEverySizeNamingItsObject)
{
    for (const size_t n : {1, 9, 50000}) {
        std::string properties = "{";
        for (size_t i = 0; i < n; ++i) properties += (i ? ",\"" : "\"") + key(i) + "\":1";
        const std::string repeated = properties + ",\"" + key(n / 2) + "\":2}";
        try {
            form::parseForm(formWithProperties(repeated), "keys.form");
            ADD_FAILURE() << n << " keys: read";
        } catch (const form::FormError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "keys.form: controls[0].properties: the key \"" + key(n / 2) + "\" appears twice");
        }
        // Without the repeat, every key is read, in order.
        const form::FormDescription d = form::parseForm(formWithProperties(properties + "}"), "keys.form");
        ASSERT_EQ(d.controls.at(0).properties.entries().size(), n);
        EXPECT_EQ(d.controls[0].properties.entries().back().first, key(n - 1));
    }
}

}  // namespace
