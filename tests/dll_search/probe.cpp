// Whether a DLL planted beside the program is loaded by name before `main` runs. Built twice:
// with the program's entry point (src/main/windows/entry.cpp), where it must be refused, and
// with the C runtime's own, where Windows' default search finds it (the plant is real).
//
//   probe.exe refused|loaded    exit code 0 when the plant was refused or loaded as named
#include <cstring>

#include <windows.h>

namespace {

// A static constructor runs before `main`, as those of the libraries linked in do.
const bool planted_loaded = ::LoadLibraryW(L"wyvern-planted.dll") != nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool want_loaded = std::strcmp(argv[1], "loaded") == 0;
    return planted_loaded == want_loaded ? 0 : 1;
}
