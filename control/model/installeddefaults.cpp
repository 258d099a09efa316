/*
 * Locates files installed with the program and reads shipped values from the defaults file.
 * Nothing is cached in this code: each call builds its list of candidate paths anew and takes the
 * first that fits. The defaults file is sought only in installed places, whereas other data files
 * may also come from the current directory.
 */
#include "installeddefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#ifndef VARN_DEFAULTS_INSTALL_DIR
#error "VARN_DEFAULTS_INSTALL_DIR must name the installed folder of the defaults file"
#endif

namespace {

QStringList candidatePaths()
{
    QStringList paths;
    // The program's folder is known only once an application object exists; before that the
    // build-time folder is the sole candidate.
    if (QCoreApplication::instance()) {
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QStringLiteral("../share/varncontrol/%1")
                                   .arg(QLatin1String(InstalledDefaults::fileName)));
    }
    paths << QDir(QStringLiteral(VARN_DEFAULTS_INSTALL_DIR))
                 .filePath(QLatin1String(InstalledDefaults::fileName));
    return paths;
}

} // namespace

QString InstalledDefaults::filePath()
{
    const QStringList paths = candidatePaths();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A folder of the same name or an unreadable file is passed over in favour of the next
        // candidate.
        if (info.isFile() && info.isReadable())
            return info.canonicalFilePath();
    }
    return QString();
}

// errorString may be null and is written only on failure, so callers should pass in an empty
// string. An empty value in the file counts as missing.
QString InstalledDefaults::value(const QString &key, QString *errorString)
{
    const QString path = filePath();
    if (path.isEmpty()) {
        if (errorString) {
            *errorString =
                QStringLiteral("The installed defaults file '%1' was not found in %2.")
                    .arg(QLatin1String(fileName), candidatePaths().join(QStringLiteral(", ")));
        }
        return QString();
    }
    // In the INI format the part before the slash is the section: "HAL/Password" is the key
    // Password under [HAL].
    const QSettings defaults(path, QSettings::IniFormat);
    if (defaults.status() != QSettings::NoError) {
        if (errorString)
            *errorString =
                QStringLiteral("The installed defaults file '%1' cannot be read.").arg(path);
        return QString();
    }
    const QString text = defaults.value(key).toString();
    if (text.isEmpty() && errorString)
        *errorString = QStringLiteral("The installed defaults file '%1' has no value for '%2'.")
                           .arg(path, key);
    return text;
}

QString InstalledDefaults::dataFilePath(const QString &relativePath)
{
    QStringList paths;
    paths << QDir::current().filePath(relativePath);
    if (QCoreApplication::instance()) {
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QStringLiteral("../share/varncontrol/") + relativePath);
    }
    paths << QDir(QStringLiteral(VARN_DEFAULTS_INSTALL_DIR)).filePath(relativePath);
    for (const QString &path : qAsConst(paths)) {
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
    // The list always starts with the current directory's path, so first() is valid here.
    return paths.first();
}
