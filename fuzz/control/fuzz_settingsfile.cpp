// VarnControl's settings file is read from the user's folder, where anything may have been
// written: the repair drops what Qt would decode as binary data, then Qt reads every key.
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static int counter = 0;
    // Qt's and the repair's warnings about odd files would flood the run.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(quiet)

    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    // Repairing is complete in one pass: what is left holds nothing more to drop.
    int dropped = 0;
    const QByteArray repaired = SettingsFile::withoutUnsafeValues(text, &dropped);
    SettingsFile::withoutUnsafeValues(repaired, &dropped);
    if (dropped != 0)
        __builtin_trap();

    // A new name each time: Qt keeps parsed files in a cache keyed by name.
    const QString path = dir.filePath(QStringLiteral("varncontrol-%1.ini").arg(++counter));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(text);
    }
    SettingsFile::repair(path);
    {
        const QSettings settings(path, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
            settings.value(key);
    }
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".damaged"));
    return 0;
}
