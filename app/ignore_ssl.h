#pragma once
// The application's answer to the platform's per-host question whether an HTTPS connection may accept any server
// certificate. It is always no: every connection verifies the server's certificate (README, "Where this system
// differs from the phone application").

#include <string_view>

struct URLRequestIgnoreSSL {
    static bool allowsAnyHTTPSCertificateForHost(std::string_view host) {
        (void)host;
        return false;
    }
};
