// Loads a crate library by its path and starts it, the way an installed program
// does: it must find its MIB module by itself.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wiener_snmp_mib_probe <libWIENER_SNMP.so>\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Init = int (*)();
    using LastError = const char *(*)();
    const auto init = reinterpret_cast<Init>(dlsym(library, "snmpInit"));
    const auto lastError = reinterpret_cast<LastError>(dlsym(library, "snmpGetLastError"));
    if (!init || !lastError) {
        std::fprintf(stderr, "not a crate library: %s\n", argv[1]);
        return 1;
    }
    if (init() != 1) {
        std::fprintf(stderr, "snmpInit failed: %s\n", lastError());
        return 1;
    }
    std::printf("the crate library found its MIB\n");
    return 0;
}
