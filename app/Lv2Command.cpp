// `tovra lv2 bundle PLUGIN_URI [--form FORM] -o DIR` (lv2/Bundle.h).
#include "app/Lv2Command.h"

#include <ostream>

#include "app/Subcommands.h"
#include "form/FormFile.h"
#include "lv2/Bundle.h"

namespace app {

// Failures go two ways: a bad command line throws UsageError out to the caller, while a
// BundleError or FormError from the work itself is printed to `err` and answered with 1.
int lv2Command(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args[0] != "bundle") throw UsageError("the one lv2 command is \"bundle\"");
    std::string uri, form, dir;
    // Options and the URI may come in any order, and a repeated option replaces the earlier value.
    // An option's value is taken as it stands, so `-o -x` sets dir to "-x".
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--form") {
            if (i + 1 == args.size()) throw UsageError(a + " needs a value");
            (a == "-o" ? dir : form) = args[++i];
        } else if (a.starts_with("-")) {
            throw UsageError("unknown option \"" + a + "\"");
        } else if (uri.empty()) {
            uri = a;
        } else {
            throw UsageError("one PLUGIN_URI only, got \"" + a + "\" too");
        }
    }
    if (uri.empty()) throw UsageError("which plugin? give its URI (lv2ls lists them)");
    if (dir.empty()) throw UsageError("-o DIR is required");
    try {
        const lv2ui::PluginInfo plugin = lv2ui::readPlugin(uri);
        form::FormDescription d;
        if (form.empty()) {
            d = lv2ui::generateForm(plugin);
        } else {
            // A form read from a file may not fit this plugin, so it goes through checkForm; the
            // generated one is made from the plugin and does not.
            d = form::readFormFile(form);
            lv2ui::checkForm(d, plugin, form);
        }
        lv2ui::writeBundle(plugin, d, dir, lv2ui::uiBinary());
        out << "wrote " << dir << ": a TovraCtl UI <" << lv2ui::uiUriOf(uri) << "> for " << plugin.name << " ("
            << d.parameters.size() << " parameters)\n";
        return 0;
    } catch (const lv2ui::BundleError& e) {
        err << "tovra lv2: " << e.what() << "\n";
    } catch (const form::FormError& e) {
        err << "tovra lv2: " << e.what() << "\n";
    }
    // Reached only from the two catch blocks, after the message is written.
    return 1;
}

}  // namespace app
