/*
 * Resolves the target to a form file or a catalogue class, shows one instance on a fresh runtime
 * and prints its accessibility tree, turning form and host errors into exit code 1.
 */
#include "a11y/Describe.h"

#include <memory>
#include <ostream>

#include "a11y/Tree.h"
#include "app/Form.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"

namespace a11y {

int describeAccessibility(const std::string& target, std::ostream& out, std::ostream& err)
{
    const bool isForm = app::isFormArgument(target);
    const host::ClassInfo* cls = isForm ? nullptr : TovraCtl::findClass(target);
    // Thrown outside the try block, so a bad target reaches the caller as a UsageError instead of
    // becoming a return of 1.
    if (!isForm && !cls) throw app::UsageError("no form file or class \"" + target + "\"");
    try {
        // Declared before the form, so it is destroyed after the form that was built on it.
        host::Runtime runtime;
        const std::unique_ptr<app::Form> form =
            isForm ? std::make_unique<app::Form>(runtime, app::readFormFile(target), target)
                   : std::make_unique<app::Form>(runtime, *cls);
        form->show();
        // The title `tovra show` gives the window.
        const std::string title = form->title().empty() ? "TovraCtl" : form->title();
        out << treeText(buildTree(*form, title));
        return 0;
    } catch (const app::FormError& e) {
        err << "tovra describe: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra describe: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

}  // namespace a11y
