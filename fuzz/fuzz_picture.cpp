// host::decodePicture of arbitrary PNG and BMP bytes: it decodes or refuses
// with host::Error, and a picture it decodes comes back the same from the PNG
// that a property set would store it as.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/gfx/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    if (fuzz::tooManyPixels(bytes)) return -1;
    host::PictureRef p;
    try {
        p = host::decodePicture(bytes, "input");
    } catch (const host::Error& e) {
        FUZZ_CHECK(e.number() == host::err::InvalidPropertyValue,
                   "refused with error " + std::to_string(e.number()) + " " + e.what());
        return 0;
    }
    FUZZ_CHECK(p && p->width() >= 1 && p->height() >= 1 && p->width() <= host::StdPicture::MaxSide &&
                   p->height() <= host::StdPicture::MaxSide &&
                   p->pixels().size() == size_t(p->width()) * size_t(p->height()),
               "decoded an invalid picture");
    const host::PictureRef again = host::decodePicture(host::encodePng(*p), "the encoded picture");
    FUZZ_CHECK(sameContents(*p, *again),
               "the picture changed through PNG: " + std::to_string(p->width()) + "x" + std::to_string(p->height()));
    return 0;
}
