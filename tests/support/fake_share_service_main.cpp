// Runs the fake share service until stopped (end of standard input or a signal), for trying the application against
// it by hand: `fake_share_service [--app-key KEY] [--log FILE]`, then `avatar --endpoint share=<printed address>`.
// Each request is logged (category "share") with its action, method, path and response code.

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "tests/support/fake_share_service.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string appKey = "9c41e07b2d6a58f3e1b0c7d4";
    std::string logPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--app-key") appKey = argv[i + 1];
        else if (option == "--log") logPath = argv[i + 1];
        else {
            std::cerr << "usage: fake_share_service [--app-key KEY] [--log FILE]\n";
            return 2;
        }
    }
    std::ofstream logFile;
    if (!logPath.empty()) logFile.open(logPath, std::ios::app);
    platform::addLogSink([&logFile](std::string_view category, std::string_view message) {
        std::ostream& out = logFile.is_open() ? static_cast<std::ostream&>(logFile) : std::cerr;
        out << category << ": " << message << std::endl;
    });
    testsupport::FakeShareService service(appKey);
    service.setObserver([](const testsupport::FakeShareRequest& request) {
        platform::logEvent("share", platform::format("action %d %s %s %d", request.action, request.method.c_str(),
                                                     request.path.c_str(), request.status));
    });
    std::cout << service.baseURL() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
