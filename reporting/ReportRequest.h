// The request form that both reports share: a POST to a path of the report's host.
#pragma once

#include <string>

#include "http/HttpRequest.h"

namespace quorvant::reporting {

http::Request NewReportRequest(const std::string &host, const std::string &path);

}  // namespace quorvant::reporting
