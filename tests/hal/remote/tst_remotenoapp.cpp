// A caller without an application object: the library creates one whose
// arguments stay valid for the life of the process, and later sessions use it.
#include "varn_hal_service.h"
#include "varnhalremote.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

int failures = 0;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

} // namespace

int main()
{
    check(QCoreApplication::instance() == nullptr, "no application object at start");
    {
        auto first = std::make_unique<VarnHalRemote>();
        check(QCoreApplication::instance() != nullptr, "the session created an application object");
    }
    QCoreApplication *application = QCoreApplication::instance();
    check(application != nullptr, "the application object outlives the session");
    // Read after the creating call has long returned: the vector must still be there.
    check(QCoreApplication::arguments() == QStringList {QStringLiteral("varnhalremote")},
        "the application's arguments");
    auto second = std::make_unique<VarnHalRemote>();
    check(QCoreApplication::instance() == application, "a later session uses the same object");
    check(varn_connect("noapp", "hal://127.0.0.1:1/can0,u,p") == VARN_ERROR,
        "a connect to a closed port fails");
    std::puts(failures == 0 ? "PASS" : "FAILED");
    return failures == 0 ? 0 : 1;
}
