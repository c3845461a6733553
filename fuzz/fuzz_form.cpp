// The form-file reader: form::parseForm of arbitrary text refuses it with one
// FormError or gives a description that the writer writes back to the same
// text. A form it accepts is made, shown and drawn; the form it saves reads
// back as a description and opens again, and each instance's set survives a restore
// (fuzz_support.h). Forms and controls larger than fuzz::MaxPixels, and
// pictures that declare more, are skipped: allowed, but beyond the memory of
// a fuzzing run.
#include <string>
#include <string_view>

#include "form/Form.h"
#include "fuzz/fuzz_support.h"

namespace {

bool large(int widthTwips, int heightTwips)
{
    return uint64_t(widthTwips / host::TwipsPerPixel + 1) * uint64_t(heightTwips / host::TwipsPerPixel + 1) >
           fuzz::MaxPixels;
}

// The description written and read back, written again, is the same text.
std::string checkedText(const form::FormDescription& d, std::string_view what)
{
    const std::string text = form::formText(d);
    form::FormDescription again;
    try {
        again = form::parseForm(text, "written.form");
    } catch (const form::FormError& e) {
        fuzz::fail(std::string(what) + " does not read back: " + e.what() + "\n" + text.substr(0, 2000));
    }
    const std::string second = form::formText(again);
    FUZZ_CHECK(second == text, std::string(what) + " reads back as another form:\n" + text.substr(0, 2000) +
                                   "\nthen\n" + second.substr(0, 2000));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = host::Json::parse(text, nullptr, false);
    if (!json.is_discarded() && fuzz::hasLargePicture(json)) return -1;

    form::FormDescription d;
    try {
        d = form::parseForm(text, "input.form");
    } catch (const form::FormError& e) {
        const std::string_view why = e.what();
        FUZZ_CHECK(why.starts_with("input.form"), "the message does not name the file: " + std::string(why));
        return 0;
    }
    checkedText(d, "the form read");
    if (large(d.width, d.height)) return -1;
    for (const form::FormControl& c : d.controls)
        if (large(c.width, c.height)) return -1;

    host::Runtime rt;
    std::unique_ptr<form::Form> form;
    try {
        form = std::make_unique<form::Form>(rt, d, "input.form");
    } catch (const form::FormError& e) {
        FUZZ_CHECK(std::string_view(e.what()).starts_with("input.form"),
                   "the message does not name the file: " + std::string(e.what()));
        return 0;
    }
    try {
        form->show();
    } catch (const host::Error&) {
        // A control's Show may fail on its restored values; the form stands.
    }
    (void)form->compose();
    const form::FormDescription saved = form->save();
    checkedText(saved, "the form saved");

    // A form the program saved always opens again (a control's own restore
    // failing on a stored value gives a warning, not a refusal).
    try {
        host::Runtime reopened;
        form::Form again(reopened, saved, "saved.form");
    } catch (const form::FormError& e) {
        fuzz::fail(std::string("the form saved does not open again: ") + e.what());
    }

    static host::Runtime check;
    check.ambient().Font = rt.ambient().Font;
    for (const form::Form::Instance& i : form->instances())
        fuzz::checkRoundTrip(check, i.control->classInfo(), fuzz::save(rt, *i.control));
    return 0;
}
