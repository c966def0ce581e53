// Built into every test program of a sanitizer build (see cmake/wyvern.cmake), so that ctest
// and a test program run by hand read the same options and suppression files. The environment
// variables (ASAN_OPTIONS, ...) still override these.

// The programs themselves run the window, whose libraries (Qt, its X11 plugin, libxcb, GLib) are
// not built with the sanitizer and pass work between their own threads through synchronisation
// it cannot see: their calls into the C library are ignored there, our own code stays checked.
#ifdef WYVERN_SANITIZED_PROGRAM
#define WYVERN_TSAN_PROGRAM_OPTIONS ":ignore_noninstrumented_modules=1"
#else
#define WYVERN_TSAN_PROGRAM_OPTIONS ""
#endif

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:detect_stack_use_after_return=1"; }
const char* __lsan_default_options() { return "suppressions=" WYVERN_SANITIZER_DIR "/lsan.supp"; }
const char* __ubsan_default_options() { return "print_stacktrace=1"; }
const char* __tsan_default_options() { return "suppressions=" WYVERN_SANITIZER_DIR "/tsan.supp:second_deadlock_stack=1" WYVERN_TSAN_PROGRAM_OPTIONS; }

}
