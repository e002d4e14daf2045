/* Holds a named mutex for another test process:
 *   mutex_holder <mutex name> <held event name> <release event name>
 * sets the held event once it owns the mutex, and lets go when the release event is set (or after
 * a minute, so that a failed test never leaves it behind). */
#include <windows.h>
#include <shellapi.h>

int main(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc != 4) return 2;
    HANDLE mutex = CreateMutexW(NULL, FALSE, argv[1]);
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (mutex == NULL || held == NULL || release == NULL) return 3;
    if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 4;
    SetEvent(held);
    WaitForSingleObject(release, 60000);
    ReleaseMutex(mutex);
    return 0;
}
