#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        OutputDebugStringW(L"Loading reporting DLL");
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringW(L"Unloading reporting DLL");
    }
    return TRUE;
}
