// The request form that both reports share: a POST to a path of the report's host.
#pragma once

#include <string>

#include "http/HttpRequest.h"

quorvant::http::Request NewReportRequest(const std::string &host, const std::string &path);
