// What a real LV2 host and a plugin UI say to each other, as the host hears
// it: a module preloaded (LD_PRELOAD) into jalv or Ardour that stands
// between the host and suil, the library every one of them loads plugin UIs
// through. It passes every call on unchanged and writes one line for each
// to the file named by TOVRA_HOST_TAP:
//
//   instantiate URI       suil made the UI URI (the host shows it)
//   write PORT VALUE      the UI wrote a control port (protocol 0)
//   write PORT protocol P size S   any other message the UI sent
//   touch PORT begin|end  the UI began or ended a gesture on a port
//   event PORT VALUE      the host sent the UI a control port's value
//   cleanup               the host freed the UI
//
// Tests read it to see what reached the host (jalv.qt5 has no way to save
// its state) and what stayed open (a touch begun and never ended). Each
// line is one write(2) to a file opened for appending, so the lines of the
// host's threads never mix.
#include <dlfcn.h>
#include <fcntl.h>
#include <suil/suil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    const char* path = std::getenv("TOVRA_HOST_TAP");
    if (!path || !*path) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t length = std::min(size_t(n), sizeof line - 2);
    line[length] = '\n';
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = write(fd, line, length + 1);
    close(fd);
}

// The next definition of a suil function: suil's own.
template <typename F> F next(const char* name)
{
    static_assert(sizeof(F) == sizeof(void*));
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "lv2 host tap: no %s after this module\n", name);
        std::abort();
    }
    F f;
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

// The host's own functions (one host object a process: jalv and Ardour
// each make one and keep it).
SuilPortWriteFunc hostWrite = nullptr;
SuilTouchFunc hostTouch = nullptr;

void tapWrite(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (protocol == 0 && size == sizeof(float) && buffer) {
        float v;
        std::memcpy(&v, buffer, sizeof v);
        say("write %u %.9g", port, double(v));
    } else {
        say("write %u protocol %u size %u", port, protocol, size);
    }
    if (hostWrite) hostWrite(controller, port, size, protocol, buffer);
}

void tapTouch(SuilController controller, uint32_t port, bool grabbed)
{
    say("touch %u %s", port, grabbed ? "begin" : "end");
    if (hostTouch) hostTouch(controller, port, grabbed);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) SuilHost* suil_host_new(SuilPortWriteFunc write_func,
                                                               SuilPortIndexFunc index_func,
                                                               SuilPortSubscribeFunc subscribe_func,
                                                               SuilPortUnsubscribeFunc unsubscribe_func)
{
    static const auto real = next<decltype(&suil_host_new)>("suil_host_new");
    hostWrite = write_func;
    return real(write_func ? &tapWrite : nullptr, index_func, subscribe_func, unsubscribe_func);
}

__attribute__((visibility("default"))) void suil_host_set_touch_func(SuilHost* host, SuilTouchFunc touch_func)
{
    static const auto real = next<decltype(&suil_host_set_touch_func)>("suil_host_set_touch_func");
    hostTouch = touch_func;
    real(host, touch_func ? &tapTouch : nullptr);
}

__attribute__((visibility("default"))) SuilInstance* suil_instance_new(
    SuilHost* host, SuilController controller, const char* container_type_uri, const char* plugin_uri,
    const char* ui_uri, const char* ui_type_uri, const char* ui_bundle_path, const char* ui_binary_path,
    const LV2_Feature* const* features)
{
    static const auto real = next<decltype(&suil_instance_new)>("suil_instance_new");
    SuilInstance* instance = real(host, controller, container_type_uri, plugin_uri, ui_uri, ui_type_uri, ui_bundle_path,
                                  ui_binary_path, features);
    if (instance) say("instantiate %s", ui_uri ? ui_uri : "?");
    return instance;
}

__attribute__((visibility("default"))) void suil_instance_port_event(SuilInstance* instance, uint32_t port_index,
                                                                     uint32_t buffer_size, uint32_t format,
                                                                     const void* buffer)
{
    static const auto real = next<decltype(&suil_instance_port_event)>("suil_instance_port_event");
    if (format == 0 && buffer_size == sizeof(float) && buffer) {
        float v;
        std::memcpy(&v, buffer, sizeof v);
        say("event %u %.9g", port_index, double(v));
    }
    real(instance, port_index, buffer_size, format, buffer);
}

__attribute__((visibility("default"))) void suil_instance_free(SuilInstance* instance)
{
    static const auto real = next<decltype(&suil_instance_free)>("suil_instance_free");
    if (instance) say("cleanup");
    real(instance);
}

}  // extern "C"
