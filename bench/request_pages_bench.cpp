// The desktop request engine (http_writer) alone on listing pages: the
// first JSON page of a container of bench/listing_server (10,000 objects,
// about 1.8 MB) asked for PAGES times, each as the one before has been
// handed over, as the sign-in's listing asks for its pages. Prints, per page,
// the wall time, the GUI thread's CPU time (where the replies are read and
// handed over) and the process's:
//
//   request_pages_bench SERVER_URL CONTAINER [PAGES]
//
// SERVER_URL is the listing server's address (http://127.0.0.1:PORT),
// CONTAINER one it serves (flat-1000000, ...); PAGES 100 unless given.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/http_writer.h"
#include "cpu_time.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_URL CONTAINER [PAGES]\n", argv[0]);
        return 2;
    }
    const std::string url = std::string(argv[1]) + "/v1/AUTH_bench/" + argv[2] + "?format=json";
    const int pages = argc == 4 ? std::atoi(argv[3]) : 100;
    QCoreApplication app(argc, argv);
    qv::http_writer writer;
    const std::vector<qv::Header> headers{{"X-Auth-Token", "tk-listing-server"}};

    QEventLoop loop;
    int done = 0;
    size_t bytes = 0;
    std::shared_ptr<qv::CancellationToken> token;
    std::function<void()> ask;
    auto answered = std::make_shared<qv::lambda_http_result>(
        [&](int status, const std::vector<qv::Header>&, std::string body) {
            if (status != 200) {
                std::fprintf(stderr, "page %d: status %d\n", done, status);
                std::exit(1);
            }
            bytes += body.size();
            if (++done == pages) return loop.quit();
            ask();
        });
    ask = [&] { token = writer.http_request(qv::HttpVerb::GET, url, headers, {}, answered); };

    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds(), gui = thread_cpu_seconds();
    ask();
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("pages %d of %.2f MB: per page wall %.3f ms, GUI thread CPU %.3f ms, process CPU %.3f ms\n", pages,
                static_cast<double>(bytes) / pages / 1e6, wall * 1e3 / pages,
                (thread_cpu_seconds() - gui) * 1e3 / pages, (cpu_seconds() - cpu) * 1e3 / pages);
    return 0;
}
