/*
 * Turns a library name into a list of files and tries them in order until one loads. load() takes
 * the list from candidates(), which joins the folders of searchDirectories() with the spellings of
 * fileNames().
 */
#include "runtimelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// "VarnHAL1" gives libVarnHAL1.so and VarnHAL1.so, "libxxusb" gives libxxusb.so alone. A name that
// contains ".so" is tried first as it stands.
QStringList fileNames(const QString &name)
{
    QStringList names;
    if (name.contains(QLatin1String(".so")))
        names << name;
    if (!name.startsWith(QLatin1String("lib")))
        names << QStringLiteral("lib%1.so").arg(name);
    names << QStringLiteral("%1.so").arg(name);
    return names;
}

} // namespace

QStringList RuntimeLibrary::searchDirectories()
{
    QStringList dirs;
    const QByteArray path = qgetenv("LD_LIBRARY_PATH");
    // Empty parts, as in "/a::/b", are left out; the dynamic loader would take them as the current
    // folder.
    for (const QByteArray &dir : path.split(':')) {
        if (!dir.isEmpty())
            dirs << QDir::cleanPath(QFile::decodeName(dir));
    }
    // The program's folder is known only while an application object exists; without one, just the
    // environment's folders remain.
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        dirs << QDir::cleanPath(bin + QStringLiteral("/../lib"));
#ifdef VARN_INSTALL_LIBDIR
        // An installation whose library folder is not plain lib (lib64, lib/<arch>).
        dirs << QDir::cleanPath(bin + QStringLiteral("/../" VARN_INSTALL_LIBDIR));
#endif
    }
    // Keeps the first occurrence of each folder, so the search order holds.
    dirs.removeDuplicates();
    return dirs;
}

QStringList RuntimeLibrary::candidates(const QString &name)
{
    QStringList files;
    if (name.isEmpty())
        return files;
    if (QFileInfo(name).isAbsolute())
        return QStringList {name};
    const QStringList names = fileNames(name);
    const QStringList dirs = searchDirectories();
    for (const QString &dir : dirs) {
        for (const QString &file : names) {
            const QFileInfo info(QDir(dir).filePath(file));
            if (info.isFile()) {
                files << info.absoluteFilePath();
                // At most one file per folder: the first spelling that exists there wins.
                break;
            }
        }
    }
    files << name;
    return files;
}

bool RuntimeLibrary::load(QLibrary &library, const QString &name, QString *errorString)
{
    QStringList reasons;
    const QStringList files = candidates(name);
    for (const QString &file : files) {
        library.setFileName(file);
        if (library.load())
            return true;
        // Collected at once, because the next attempt replaces the library's error text.
        reasons << library.errorString();
    }
    // The list of reasons is empty only for an empty name; any other name has at least one
    // candidate.
    if (errorString) {
        *errorString = QStringLiteral("Cannot load library %1: %2")
                           .arg(name,
                               reasons.isEmpty() ? QStringLiteral("no file name given")
                                                 : reasons.join(QStringLiteral("; ")));
    }
    return false;
}
