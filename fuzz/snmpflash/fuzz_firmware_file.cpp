// The firmware file line reader on any content: what it accepts can be sent.

#include "firmwarefile.h"

#include <cstddef>
#include <cstdint>

// Parses the input as a firmware file and checks both outcomes. A failed parse leaves an error
// text and no lines; a successful one leaves no error, lines within the length limit with no spare
// blanks, and progress that never falls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FirmwareFile file;
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const bool ok = file.parse(content, QStringLiteral("fuzz"));
    if (ok != file.errorString().isEmpty())
        __builtin_trap();
    if (!ok) {
        if (file.lineCount() != 0)
            __builtin_trap();
        return 0;
    }
    int previous = 0;
    bool anyRecord = false;
    for (int i = 0; i < file.lineCount(); ++i) {
        const QByteArray line = file.line(i);
        if (line.size() > FirmwareFile::maximumLineLength || line.contains('\n')
            || line != line.simplified())
            __builtin_trap();
        anyRecord = anyRecord || !line.isEmpty();
        const int progress = file.progressAfter(i);
        if (progress < previous || progress > 100)
            __builtin_trap();
        previous = progress;
    }
    // Empty lines are allowed, but at least one line must hold text. A file accepted with no lines
    // at all traps here too.
    if (!anyRecord || previous != 100)
        __builtin_trap();
    return 0;
}
