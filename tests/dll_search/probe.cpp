// What a program's entry point has settled before `main` runs. Built twice: with the program's
// entry point (src/main/windows/entry.cpp), where a DLL planted beside the program must be
// refused and critical errors must fail without a dialog, and with the C runtime's own, where
// Windows' default search finds the plant and the error mode is the default one (so both checks
// can tell).
//
//   probe.exe refused|loaded    exit code 0 when the plant was refused or loaded as named, 1 when
//                               not, 3 when the error mode is not the one that entry point sets
#include <cstring>

#include <windows.h>

namespace {

// A static constructor runs before `main`, as those of the libraries linked in do.
const bool planted_loaded = ::LoadLibraryW(L"wyvern-planted.dll") != nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool ours = std::strcmp(argv[1], "refused") == 0;
    if (planted_loaded == ours) return 1;
    const bool fails_critical_errors = (::GetErrorMode() & SEM_FAILCRITICALERRORS) != 0;
    return fails_critical_errors == ours ? 0 : 3;
}
