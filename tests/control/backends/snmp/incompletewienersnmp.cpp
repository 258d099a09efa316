// A crate library that lacks one function and whose start fails with a reason:
// what the controller must refuse before it calls anything.

// The one name the library does not export.
#define setMultipleOutputResistances setMultipleOutputResistancesMissing

#include "wiener_snmp.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {
template<typename T> T none()
{
    return T();
}
} // namespace

extern "C" {
#define INCOMPLETE_DEFINE(result, name, parameters)                                                \
    WIENER_SNMP_EXPORT result name parameters                                                      \
    {                                                                                              \
        return none<result>();                                                                     \
    }
WIENER_SNMP_FUNCTIONS(INCOMPLETE_DEFINE)
#undef INCOMPLETE_DEFINE
}
