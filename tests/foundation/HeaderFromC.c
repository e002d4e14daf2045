/* An application written in C: it includes the public header, links the import library and calls
   the exports. With a null configuration each export does nothing and returns 1. */
#include <stdio.h>

#include "QuorvantDLL.h"

int main(void) {
    int failures = 0;
    ReportingConfig config = {0};
    if (sizeof(config) != 56) ++failures;
    if (fnSendGoogleAnalytics("action", "category", NULL) != 1) ++failures;
    if (fnSendIronSource("A1", NULL) != 1) ++failures;
    if (fnSendFirstLaunch(NULL) != 1) ++failures;
    if (fnSendPendingPosts(NULL) != 1) ++failures;
    printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
