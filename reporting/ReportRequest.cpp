/*
 * Builds the POST with its path, host and fixed headers; each report then adds its own parameters.
 */
#include "reporting/ReportRequest.h"

namespace quorvant::reporting {

http::Request NewReportRequest(const std::string &host, const std::string &path) {
    http::Request request;
    request.UsePost();
    request.SetPath(path);
    request.AddHeader("HOST", host);
    request.AddHeader("Accept", "*/*");
    request.SetContentType("text/html");
    return request;
}

}  // namespace quorvant::reporting
