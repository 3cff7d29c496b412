// Loads one URL the two ways the program loads: `net_load_probe URL` sends it synchronously, then loads it through a
// connection on the loader thread (the delegate counts the bytes it is handed and keeps none), and prints how each
// ended: "sync CODE BYTES" and "async CODE BYTES", CODE 0 for a finished load, else the error code. The memory tests
// run it as a process of its own, whose peak resident size is then the peak of these loads alone.

#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

class Counter : public platform::URLConnectionDelegate {
public:
    void didReceiveData(platform::URLConnection&, const platform::Bytes& data) override { bytes += data.size(); }
    void didFinishLoading(platform::URLConnection&) override { code = 0; }
    void didFailWithError(platform::URLConnection&, const platform::URLLoadError& error) override {
        code = error.error.code;
    }

    std::size_t bytes = 0;
    std::optional<long long> code;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_load_probe URL\n");
        return 2;
    }
    (void)platform::RunLoop::main();
    const platform::URLRequest request(argv[1]);
    {
        const platform::URLLoadResult sync = platform::sendSynchronousRequest(request);
        std::printf("sync %lld %zu\n", sync.error ? static_cast<long long>(sync.error->error.code) : 0LL,
                    sync.data.size());
    }
    auto counter = std::make_shared<Counter>();
    platform::URLConnection::make(request, counter)->start();
    if (!platform::runMainLoopUntilNetworkIdle(60) || !counter->code) {
        std::printf("async unfinished\n");
        return 1;
    }
    std::printf("async %lld %zu\n", *counter->code, counter->bytes);
    return 0;
}
