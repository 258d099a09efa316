// Any text as a terminal command line and as a command file.
#include "terminalcommands.h"

#include <cstddef>
#include <cstdint>

// Parses one input first as a single command, then as a script split into lines. It traps on an
// empty script line or a negative sleep; the other calls are only made to run, with their results
// dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const terminalcommands::Command command =
        terminalcommands::parseCommand(QString::fromLatin1(bytes));
    if (command.kind == terminalcommands::Command::Get)
        terminalcommands::expandGetNames(command.object);
    for (const QByteArray &line : terminalcommands::scriptLines(bytes)) {
        if (line.isEmpty())
            __builtin_trap();
        const terminalcommands::ScriptStep step = terminalcommands::parseScriptLine(line);
        if (step.sleepMs < 0)
            __builtin_trap();
    }
    terminalcommands::qualityText(bytes);
    return 0;
}
