// The 16-bit guard word that the module firmware expects in the procedure-start
// broadcast and in every far-memory sector clear. The tool reads it from the
// setting below; the simulated modules use the same default.
#ifndef MODULEGUARD_H
#define MODULEGUARD_H

// Setting of the tool (main program's settings store), a number such as "0x5a3c".
constexpr char moduleGuardWordSetting[] = "SnmpFlash/GuardWord";
// What the modules expect unless their firmware says otherwise.
constexpr unsigned defaultModuleGuardWord = 0x5A3C;

#endif // MODULEGUARD_H
