// Where the crate MIB of this system lives: share/snmp/mibs beside the bin/ or
// lib/ folder of the program or library that needs it (the build tree keeps the
// same layout). The folder is put first on net-snmp's MIB search path, so that
// no MIBDIRS is needed; a MIBDIRS that names the whole path (no leading "+" or
// "-") is the user's choice and is left as it is.
#ifndef MIBFOLDER_H
#define MIBFOLDER_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace snmpmib {

inline std::string parentFolder(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// <folder>/../share/snmp/mibs, made absolute where the folder exists.
inline std::string mibFolderBeside(const std::string &binaryFolder)
{
    const std::string folder = binaryFolder + "/../share/snmp/mibs";
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

// For programs: the folder of the running executable.
inline std::string programMibFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return mibFolderBeside(".");
    return mibFolderBeside(parentFolder(std::string(path, size_t(length))));
}

// For libraries: beside the folder of the shared object that holds this address,
// else (a library folder one level deeper, such as lib/<arch>) beside the program.
inline std::string libraryMibFolder(const void *address)
{
    Dl_info info {};
    if (!dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return programMibFolder();
    const std::string folder = mibFolderBeside(parentFolder(info.dli_fname));
    return access(folder.c_str(), R_OK) == 0 ? folder : programMibFolder();
}

// Call before init_snmp: the folder goes ahead of the search path net-snmp would use.
inline void addMibFolder(const std::string &folder)
{
    const char *environment = std::getenv("MIBDIRS");
    if (environment && *environment && *environment != '+' && *environment != '-')
        return;
    // Makes net-snmp settle its default path (and a "+" MIBDIRS) before ours joins it.
    netsnmp_get_mib_directory();
    netsnmp_set_mib_directory(("-" + folder).c_str());
}

} // namespace snmpmib

#endif // MIBFOLDER_H
