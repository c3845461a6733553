// The script container's line reader: the input run as a script by
// app::ScriptContainer::run. Every line ends in a result line, and no line
// fails but with a message of its own: an "unexpected failure" (an exception
// other than the container's and the controls' errors) is a fault.
//
// Inputs that would write files are skipped (`png`, `saveform`), and so are
// picture objects by "path" (also through JSON's \u escapes). `open` reads
// forms from the run's own folder only: the fuzzer starts in a new one that
// holds two forms, and skips inputs with both a '/' and an `open`. Skipped too
// are windows wider or higher than 30000 twips (2000 pixels) and pictures of
// more than fuzz::MaxPixels: allowed, but beyond the memory of a fuzzing run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "app/ScriptContainer.h"
#include "fuzz/fuzz_support.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t end = i;
        while (end < line.size() && !isBlank(line[end])) ++end;
        if (end > i) out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

// A size argument above 30000 twips, in decimal or hex (W and H are the last
// two words of `new`, `load` and `resize`).
bool largeSize(std::string_view w)
{
    std::string t(w);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const double v = hex ? double(std::strtoull(t.c_str() + 2, nullptr, 16)) : std::strtod(t.c_str(), nullptr);
    return v > 30000;
}

bool largeWindow(std::string_view text)
{
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> w = words(text.substr(start, end - start));
        if (!w.empty()) {
            const std::string cmd = lower(w[0]);
            if ((cmd == "new" || cmd == "load" || cmd == "resize") && w.size() >= 2 &&
                (largeSize(w.back()) || largeSize(w[w.size() - 2])))
                return true;
        }
        start = end + 1;
    }
    return false;
}

// The picture data strings ("data": "BASE64") that declare too many pixels.
bool largePicture(std::string_view text)
{
    for (size_t at = text.find("\"data\""); at != std::string_view::npos; at = text.find("\"data\"", at + 1)) {
        size_t i = at + 6;
        while (i < text.size() && (isBlank(text[i]) || text[i] == ':')) ++i;
        if (i >= text.size() || text[i] != '"') continue;
        std::string value;
        for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
            if (text[i] != '\\')
                value += text[i];
            else if (++i < text.size() && text[i] == '/')
                value += '/';  // other escapes are blanks or refused
        }
        std::vector<uint8_t> bytes;
        if (host::base64Decode(value, bytes) && fuzz::tooManyPixels(bytes)) return true;
    }
    return false;
}

// The forms `open` finds: "panel.form" and "small.form".
constexpr const char* Forms[][2] = {
    {"panel.form", R"({"format":"tovra-form","version":1,"width":7335,"height":4740,"controls":[
        {"name":"Panel1","class":"TovraCtl.TovraPanel","left":0,"top":0,"width":7335,"height":4740}]})"},
    {"small.form", R"({"format":"tovra-form","version":1,"width":6000,"height":1500,"controls":[
        {"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":5475,"height":420,"properties":{"Value":5}},
        {"name":"D","class":"TovraCtl.DSPSlider1","left":0,"top":420,"width":4695,"height":735,"properties":{}}]})"},
};

std::string folder;

void removeFolder()
{
    for (const auto& f : Forms) std::remove((folder + "/" + f[0]).c_str());
    std::remove(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovra-fuzz-script.XXXXXX";
    if (!mkdtemp(name.data())) fuzz::fail("cannot make a folder " + name);
    folder = name;
    for (const auto& f : Forms) {
        std::FILE* out = std::fopen((folder + "/" + f[0]).c_str(), "w");
        if (out) std::fputs(f[1], out), std::fclose(out);
    }
    if (chdir(folder.c_str()) != 0) fuzz::fail("cannot enter " + folder);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    const std::string folded = lower(script);
    for (const char* word : {"png", "saveform", "path", "\\u"})
        if (folded.find(word) != std::string::npos) return -1;
    if (folded.find("open") != std::string::npos && folded.find('/') != std::string::npos) return -1;
    if (largeWindow(script) || largePicture(script)) return -1;

    std::istringstream in(script);
    std::ostringstream out;
    app::ScriptContainer container;
    const int status = container.run(in, out);
    FUZZ_CHECK(status == 0 || status == 1, "exit status " + std::to_string(status));
    // "error 5 line L: unexpected failure: WHAT"
    std::istringstream printed(out.str());
    for (std::string line; std::getline(printed, line);) {
        if (!line.starts_with("error 5 line ")) continue;
        const size_t colon = line.find(": ");
        FUZZ_CHECK(colon == std::string::npos || line.compare(colon + 2, 20, "unexpected failure: ") != 0,
                   line.substr(0, 400));
    }
    return 0;
}
