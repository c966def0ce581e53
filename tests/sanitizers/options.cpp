// Built into every test program of a sanitizer build (see cmake/wyvern.cmake), so that ctest
// and a test program run by hand read the same options and suppression files. The environment
// variables (ASAN_OPTIONS, ...) still override these.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:detect_stack_use_after_return=1"; }
const char* __lsan_default_options() { return "suppressions=" WYVERN_SANITIZER_DIR "/lsan.supp"; }
const char* __ubsan_default_options() { return "print_stacktrace=1"; }
const char* __tsan_default_options() { return "suppressions=" WYVERN_SANITIZER_DIR "/tsan.supp:second_deadlock_stack=1"; }

}
