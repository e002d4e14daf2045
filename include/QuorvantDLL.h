/* QuorvantDLL: usage and installation reporting for applications and their installers. */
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
   number from 1 to 65535 in place of a pointer; a null text is the empty text. */
typedef struct ReportingConfig {
    void *reserved;                     /* never read */
    const wchar_t *productKeyPath;      /* product key under HKEY_CURRENT_USER; null or empty: none */
    const char *appName;
    const char *appVersion;
    int pairCount;                      /* custom dimension/metric pairs; 0 or below: none */
    const char *const *dimensionValues; /* pairCount entries */
    const char *const *metricValues;    /* pairCount entries */
} ReportingConfig;

/* Sends one analytics event with the configuration's custom pairs. Returns 1. */
QUORVANT_API int __cdecl fnSendGoogleAnalytics(const char *eventAction, const char *eventCategory,
                                               const ReportingConfig *config);

/* Sends one signed install-conversion report when the product's distribution admits it. Returns 1. */
QUORVANT_API int __cdecl fnSendIronSource(const char *conversionType, const ReportingConfig *config);

/* Reports the first launch of the product once per product key. Returns 1. */
QUORVANT_API int __cdecl fnSendFirstLaunch(const ReportingConfig *config);

/* Sends again every report that got no response before. Returns 1. */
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
