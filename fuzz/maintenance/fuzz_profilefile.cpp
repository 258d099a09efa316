// Profile files are edited by hand and may hold anything.
#include "profilefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes the input to a file and reads it back as a profile of 4 channels. A successful read must
// yield exactly 4 channels, and a failed one must give an error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.txt"));
    {
        // The inner scope closes the file, so its bytes are flushed before the reader opens it by
        // path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ModuleProfile profile;
    QStringList listing;
    QString error;
    if (ProfileFile::read(path, 4, &profile, &listing, &error)) {
        if (profile.channels.size() != 4)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
