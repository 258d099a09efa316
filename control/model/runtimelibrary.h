#pragma once

#include <QString>
#include <QStringList>

class QLibrary;

// Loads a run-time library by name (for example "VarnHAL1", "WIENER_SNMP", "libxxusb") the way
// the dynamic loader finds linked ones: the folders of LD_LIBRARY_PATH, then the lib folder
// beside the program (<bin>/../lib, in the build tree and in an installed tree), then the
// system's paths. Both a plain name and one that already starts with "lib" are accepted.
namespace RuntimeLibrary {

// Folders searched before the system's paths, in order.
QStringList searchDirectories();

// Files that exist in the search folders for the name, in order, followed by the plain name
// that the system loader resolves.
QStringList candidates(const QString &name);

// Loads the first candidate that loads into library (which keeps its load hints). On failure
// errorString says which files were tried and why each failed. The library stays loaded
// until the program ends unless the caller unloads it.
bool load(QLibrary &library, const QString &name, QString *errorString = nullptr);

} // namespace RuntimeLibrary
