// Leaks that the leak checker of the sanitizer build reports in libraries of the system
// rather than in ours: the D-Bus client library that Qt's X11 platform loads keeps a buffer
// for the life of the process. Compiled into the programs of the sanitizer build only.

extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
