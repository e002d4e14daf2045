#include <windows.h>

#include <cstddef>  // names the C++ run-time (__GLIBCXX__ for libstdc++)

#ifdef __GLIBCXX__
namespace __gnu_cxx {
void __freeres();  // libstdc++: frees its emergency pool for exception objects
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        OutputDebugStringW(L"Loading reporting DLL");
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringW(L"Unloading reporting DLL");
#ifdef __GLIBCXX__
        // The statically linked C++ run-time allocates that pool (about 73 KB) when the DLL is
        // loaded and never frees it: without this every load and unload would leak it. At
        // process exit (reserved not null) the memory goes with the process.
        if (reserved == nullptr) __gnu_cxx::__freeres();
#else
        (void)reserved;
#endif
    }
    return TRUE;
}
