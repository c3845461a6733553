// Composition into pixels (host/Compose): the parts left out under opaque
// windows and the rectangles composed alone give exactly the picture of a
// plain back-to-front composition; enlarging replicates pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "host/runtime/Compose.h"

namespace {

namespace fs = std::filesystem;
using host::Bitmap;
using host::Rect;

const fs::path Examples = fs::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";

// Every window drawn whole, back to front, clipped to its container's client area.
void plainCompose(const host::UserControl& w, Bitmap& out, int x, int y, const Rect& clip)
{
    out.draw(w.image(), x, y, clip);
    const Rect& c = w.clientRect();
    const Rect inner = clip.intersected({x + c.left, y + c.top, x + c.right, y + c.bottom});
    if (inner.empty()) return;
    for (const host::UserControl* child : w.windows())
        plainCompose(*child, out, x + child->left(), y + child->top(), inner);
}

Bitmap plainForm(const form::Form& form)
{
    Bitmap out(form.widthPixels(), form.heightPixels(), host::toPixel(form.backColor()));
    for (const form::Form::Instance& i : form.instances()) plainCompose(*i.control, out, i.x, i.y, out.bounds());
    return out;
}

struct Shown {
    host::Runtime runtime;
    form::Form form;
    explicit Shown(const char* file) : form(runtime, form::readFormFile((Examples / file).string()), file)
    {
        form.show();
    }
};

TEST(Compose, AWholeFormIsThePlainBackToFrontPicture)
{
    for (const char* file : {"panel.form", "reverb.form"}) {
        Shown s(file);
        EXPECT_EQ(s.form.compose().pixels(), plainForm(s.form).pixels()) << file;
        // A window alone, as render and the script container's pixel see it.
        for (const form::Form::Instance& i : s.form.instances()) {
            Bitmap plain(i.control->image().width(), i.control->image().height(), 0);
            plainCompose(*i.control, plain, 0, 0, plain.bounds());
            EXPECT_EQ(host::Desktop::compose(*i.control).pixels(), plain.pixels()) << file << " " << i.name;
        }
    }
    // Transparent top-level windows start from a transparent picture.
    host::Runtime runtime;
    const auto gradient = runtime.create(*TovraCtl::findClass("TovraCtl.Gradient1"), "g");
    runtime.initProperties(*gradient);
    host::invoke(*gradient, TovraCtl::Gradient1Ids::BackStyle, host::InvokeKind::Put, host::Variant::Integer(0));
    runtime.showFirstTime(*gradient);
    Bitmap plain(gradient->image().width(), gradient->image().height(), 0);
    plainCompose(*gradient, plain, 0, 0, plain.bounds());
    EXPECT_EQ(host::Desktop::compose(*gradient).pixels(), plain.pixels());
}

TEST(Compose, ARectangleComposedAloneMatchesTheWholeAndTouchesNothingElse)
{
    Shown s("panel.form");
    const Bitmap whole = s.form.compose();
    const Rect rects[] = {
        {0, 0, 1, 1},
        {90, 140, 200, 170},
        {296, 125, 377, 142},  // a corner, the labelled slider, its read-out
        {-20, -20, 40, 30},
        {480, 300, 600, 400},  // reaching beyond the form
        {0, 0, whole.width(), whole.height()},
        {100, 100, 100, 200},  // all of it, and nothing
    };
    constexpr uint32_t Untouched = 0x12345678;
    for (const Rect& r : rects) {
        Bitmap out(whole.width(), whole.height(), Untouched);
        s.form.composeInto(host::PixelView::of(out), r);
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                ASSERT_EQ(out.pixel(x, y), r.contains(x, y) ? whole.pixel(x, y) : Untouched)
                    << x << "," << y << " of " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(Compose, EnlargingMakesEveryPixelABlock)
{
    Bitmap src(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) src.setPixel(x, y, 0xFF000000u | uint32_t(x * 31 + y * 1000), src.bounds());
    for (int n = 1; n <= 4; ++n) {
        Bitmap out(7 * n, 5 * n, 0);
        const Rect part{2, 1, 6, 4};
        host::enlarge(host::PixelView::of(src), part, n, host::PixelView::of(out));
        for (int y = 0; y < 5 * n; ++y)
            for (int x = 0; x < 7 * n; ++x)
                ASSERT_EQ(out.pixel(x, y), part.contains(x / n, y / n) ? src.pixel(x / n, y / n) : 0u)
                    << n << ": " << x << "," << y;
    }
}

}  // namespace
