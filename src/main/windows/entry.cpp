// The entry point of the Windows programs, ahead of the C runtime's own. Every DLL loaded after
// it (on demand, delay-loaded, or by a static constructor) comes from System32 only: the
// default search would try the executable's folder first, where anyone who can write there
// plants a DLL that then runs inside the program.
#include <windows.h>

extern "C" int WinMainCRTStartup();

extern "C" int wyvern_entry() {
    // A look at an empty card reader or optical drive fails instead of stopping the program on
    // Windows' "no disk in the drive" dialog, as Microsoft asks of every program.
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return static_cast<int>(::GetLastError());
    return WinMainCRTStartup();
}
