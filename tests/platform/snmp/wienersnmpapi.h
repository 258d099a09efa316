// The crate library's functions, bound by name as the control program binds them.
#ifndef WIENERSNMPAPI_H
#define WIENERSNMPAPI_H

#include "wiener_snmp.h"

#include <QLibrary>
#include <QString>

struct WienerSnmpApi
{
#define WIENER_SNMP_POINTER(result, name, parameters) result(*name) parameters = nullptr;
    WIENER_SNMP_FUNCTIONS(WIENER_SNMP_POINTER)
#undef WIENER_SNMP_POINTER

    // Loads the library by name and binds every function; the missing name otherwise.
    bool load(QString *missing)
    {
        QLibrary library(QStringLiteral("WIENER_SNMP"));
        if (!library.load()) {
            *missing = library.errorString();
            return false;
        }
#define WIENER_SNMP_BIND(result, name, parameters)                                                 \
    name = reinterpret_cast<result(*) parameters>(library.resolve(#name));                         \
    if (!name) {                                                                                   \
        *missing = QStringLiteral(#name);                                                          \
        return false;                                                                              \
    }
        WIENER_SNMP_FUNCTIONS(WIENER_SNMP_BIND)
#undef WIENER_SNMP_BIND
        return true;
    }
};

#endif // WIENERSNMPAPI_H
