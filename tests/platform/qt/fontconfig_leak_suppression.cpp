// Widgets that measure text start fontconfig, which keeps a one-time cache
// that it never frees; the leak checker of the sanitizer build is told to
// ignore that library, and only that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
