#ifndef BACKENDFACTORY_H
#define BACKENDFACTORY_H

#include <QString>

#include <memory>

class BaseController;

// Creates a controller of a connection type (0 to 7) whose only use is asking
// init() whether the type's library can be loaded here. Gives null, with the
// reason in *message, for a type whose back-end this build does not contain.
std::unique_ptr<BaseController> createProbeController(int type, QString *message);

#endif // BACKENDFACTORY_H
