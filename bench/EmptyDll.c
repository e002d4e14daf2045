/* A DLL with no code of its own: an entry point that returns TRUE, no run-time, no imports. */
#include <windows.h>

BOOL WINAPI EmptyDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
