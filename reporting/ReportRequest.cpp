#include "reporting/ReportRequest.h"

quorvant::http::Request NewReportRequest(const std::string &host, const std::string &path) {
    quorvant::http::Request request;
    request.UsePost();
    request.SetPath(path);
    request.AddHeader("HOST", host);
    request.AddHeader("Accept", "*/*");
    request.SetContentType("text/html");
    return request;
}
