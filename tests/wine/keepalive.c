/* Keeps Wine's desktop process alive for the length of a test run, so each test starts fast. */
#include <windows.h>

int main(void) {
    GetDesktopWindow();
    for (;;) Sleep(60000);
}
