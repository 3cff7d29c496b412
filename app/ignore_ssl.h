#pragma once
// The application's answer to the platform's per-host question whether an HTTPS connection may accept any server
// certificate. It is always no: every connection verifies the server's certificate (docs/DIFFERENCES.md).

#include <string_view>

struct URLRequestIgnoreSSL {
    static bool allowsAnyHTTPSCertificateForHost(std::string_view host) {
        (void)host;
        return false;
    }
};
