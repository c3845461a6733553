// Libraries loaded when first needed: what is found fills the table, and
// what is not is named.
#include <gtest/gtest.h>

#include <string>

#include "form/LoadedLibrary.h"

namespace {

TEST(LoadedLibrary, FillsTheTableOrNamesWhatIsMissing)
{
    struct Case {
        const char* file;
        const char* function;
        bool loads;
        const char* named;  // in the reason, when it does not load
    };
    const Case cases[] = {
        {"libm.so.6", "cos", true, ""},
        {"libtovra-none.so.0", "cos", false, "libtovra-none.so.0"},
        {"libm.so.6", "tovra_no_such_function", false, "tovra_no_such_function"},
    };
    for (const Case& c : cases) {
        double (*f)(double) = nullptr;
        const form::LibrarySymbol symbols[] = {{c.function, &f}};
        std::string why;
        EXPECT_EQ(form::loadLibrary(c.file, symbols, why), c.loads) << c.file << " " << c.function;
        if (c.loads) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f(0.0), 1.0);
        } else {
            EXPECT_NE(why.find(c.named), std::string::npos) << why;
        }
    }
}

}  // namespace
