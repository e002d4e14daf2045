/* QuorvantDLL: usage and installation reporting for applications and their installers.
   Every export returns when its sends are over, and each send waits up to 10 s to connect and 20 s
   for the response: call the exports off a UI thread. */
#ifndef QUORVANT_DLL_H
#define QUORVANT_DLL_H

#include <stddef.h>
#include <wchar.h>
#include <windows.h>
#include <msi.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef QUORVANT_BUILDING_DLL
#define QUORVANT_API
#else
#define QUORVANT_API __declspec(dllimport)
#endif

/* What an application passes to the reporting exports. Every text may also be a string-table
   number from 1 to 65535 in place of a pointer; a null text is the empty text. Narrow texts are in
   the process's ANSI code page, not UTF-8. With a null configuration an export does nothing. */
typedef struct ReportingConfig {
    void *reserved;                     /* never read */
    const wchar_t *productKeyPath;      /* product key under HKEY_CURRENT_USER; null or empty: none */
    const char *appName;                /* a name or version stored under the product key wins */
    const char *appVersion;
    int pairCount;                      /* custom dimension/metric pairs; 0 or below: none */
    const char *const *dimensionValues; /* pairCount entries */
    const char *const *metricValues;    /* pairCount entries */
} ReportingConfig;

/* Sends one analytics event with the configuration's custom pairs, queued under the product key
   when no response comes. Returns 1. */
QUORVANT_API int __cdecl fnSendGoogleAnalytics(const char *eventAction, const char *eventCategory,
                                               const ReportingConfig *config);

/* Sends one signed install-conversion report, queued when no response comes; only when an
   installation has stored under the product key a distribution label that contains "IRON" and an
   install code. Returns 1. */
QUORVANT_API int __cdecl fnSendIronSource(const char *conversionType, const ReportingConfig *config);

/* Sends the event "SCA_FIRSTRUN" on the first call for a product key and marks the key
   ("doneFirstLaunch"); later calls send nothing. Returns 1. */
QUORVANT_API int __cdecl fnSendFirstLaunch(const ReportingConfig *config);

/* The only export that resends: one send for each report queued under the product key (at most
   99), an analytics event without its custom pairs. Returns 1. */
QUORVANT_API int __cdecl fnSendPendingPosts(const ReportingConfig *config);

/* Windows Installer custom actions (deferred, impersonated), reading the session's
   "CustomActionData": "1|name|version|product key path|install code|distribution label|edition".
   Each returns 6 (ERROR_INVALID_HANDLE) for a null handle and 0 otherwise, also when nothing could
   be reported. */
QUORVANT_API UINT __stdcall fnInstallReporting(MSIHANDLE hInstall);
QUORVANT_API UINT __stdcall fnUninstallReporting(MSIHANDLE hInstall);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_DLL_H */
