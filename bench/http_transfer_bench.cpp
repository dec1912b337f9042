// Throughput and peak memory of the desktop network engines on a 256 MiB
// object over loopback, next to curl moving the same object from the same
// server in the same run. Prints both throughputs and their ratio at the end.
//
//   build-x/bench/http_transfer_bench [--benchmark_filter=...]
// Environment: ZELVO_BENCH_MIB (object size, default 256), ZELVO_BENCH_DIR
// (folder for the files, default the system's temporary folder).
//
// With --stack it runs instead the side-by-side rounds against the local
// test stack of stack_transfers.cpp.
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "platform/qt/tcp_no_delay.h"
#include "stack_transfers.h"

namespace {

using qv::test::canned_reply;
using qv::test::loopback_http_server;

// The size is given in MiB and shifted to bytes, so it is always a whole number of 1 MiB blocks:
// the default 256 gives 268,435,456. The loops that hash and write the object block by block rely
// on that to end exactly at its size. The variable is read anew at each call, so it has to stay
// the same for the whole run.
qint64 object_bytes() {
    const QByteArray mib = qgetenv("ZELVO_BENCH_MIB");
    return (mib.isEmpty() ? 256 : mib.toLongLong()) << 20;
}

// The callers append "/" and a file name themselves.
std::string work_dir() {
    const QByteArray dir = qgetenv("ZELVO_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath().toStdString() : dir.toStdString();
}

// Peak resident memory since the last reset, in bytes (Linux).
long long peak_rss() {
    // The file is read word by word: the number wanted is the word after "VmHWM:", in KiB, so 2048
    // there gives 2,097,152 bytes. Where the file or the entry is absent the answer is -1.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long long kib = 0;
        if (key == "VmHWM:" && status >> kib) return kib * 1024;
    }
    return -1;
}
// Writing 5 to clear_refs sets the kernel's peak back to the memory resident now. A peak_rss()
// read straight after it is therefore the baseline that a transfer's growth is measured from.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The server on a thread of its own, so that it does not share the GUI
// thread with the engine under test.
class server_thread {
public:
    // The thread has to run before the blocking call below, which waits for its event loop to run
    // the lambda. When the constructor returns, the server exists and url() can be used from the
    // calling thread.
    server_thread() {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                server_ = std::make_unique<loopback_http_server>();
                server_->set_body_keep_limit(0);
                server_->set_body_digest(false);
                QByteArray block(1 << 20, '\0');
                // The second term keeps the 4 KiB pages of the block apart. Since 4096 * 7 is a
                // multiple of 256, i * 7 alone would start every page with 0; with it, page 0
                // starts with 0, page 1 with 1, and page 255 with 255.
                for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 4096);
                canned_reply whole = canned_reply::with(200, block);
                // Only one block is held in memory and repeated up to the object's size, so the
                // object itself adds little to the process's peak, which the download benchmarks
                // measure.
                whole.repeat_to = object_bytes();
                // "/object-md5" comes with its MD5 as its etag, as from the
                // store: the engine then checks the content as it writes.
                QCryptographicHash md5(QCryptographicHash::Md5);
                // The digest covers the same block as many times as the reply repeats it, 256
                // times by default.
                for (qint64 done = 0; done < object_bytes(); done += block.size()) md5.addData(block);
                canned_reply tagged = whole;
                tagged.headers.emplace_back("Etag", md5.result().toHex());
                // The replies are captured by value because the handler outlives this lambda's
                // locals. Anything but a GET is answered 201, the status engine_upload checks for,
                // and a GET of any other path gets the object without an etag.
                server_->set_handler([whole, tagged](const qv::test::received_request& r) {
                    if (r.method != "GET") return canned_reply::with(201);
                    return r.target == "/object-md5" ? tagged : whole;
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // The server is destroyed on the thread it was made on, which needs that thread's event loop
    // still running; only then is the loop told to quit and waited for.
    ~server_thread() {
        QMetaObject::invokeMethod(&context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    std::string url(const std::string& target) const { return server_->url(target); }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<loopback_http_server> server_;
};

// The first call starts the server and waits until the object's MD5 is computed; later calls share
// that one instance.
server_thread& server() {
    static server_thread instance;
    return instance;
}

// Seconds and runs per transfer kind, for the closing comparison.
std::map<std::string, std::pair<double, int>> totals;

double mib_per_second(const std::string& name) {
    const auto& [seconds, runs] = totals[name];
    return seconds > 0 ? static_cast<double>(object_bytes()) * runs / (1 << 20) / seconds : 0;
}

// The rate counter is overwritten at each run with the figure over all runs so far, so the last
// one stands. A negative peak_growth means that memory was not measured, and leaves that counter
// out.
void record(benchmark::State& state, const std::string& name, double seconds, long long peak_growth) {
    totals[name].first += seconds;
    totals[name].second += 1;
    state.counters["MiB_per_s"] = mib_per_second(name);
    if (peak_growth >= 0) state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth) / (1 << 20);
}

// A file of the right size is reused as it is, so the engine and curl upload the same one and it
// is written once.
void make_upload_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (file.exists() && file.size() == object_bytes()) return;
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, 'u');
    for (qint64 done = 0; done < object_bytes(); done += block.size()) file.write(block);
}

void engine_download(benchmark::State& state, const std::string& target, const std::string& name) {
    qv::http_reader reader;
    const std::string path = work_dir() + "/zelvo-bench-download.bin";
    const std::string url = server().url(target);  // started before any timing
    long long worst = 0;
    // The old file is removed before the clock starts, so each run creates its file anew. The peak
    // is that of the whole process, the server's thread included, and the largest growth of the
    // runs so far is what gets reported.
    for (auto _ : state) {
        QFile::remove(QString::fromStdString(path));
        reset_peak_rss();
        const long long before = peak_rss();
        bool done = false;
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        auto token = reader.http_download_file(
            url, path, {}, object_bytes(), "",
            std::make_shared<qv::lambda_http_progress_result>(
                [](qv::Progress) {}, [&](int s, const std::vector<qv::Header>&, long long) { done = true, status = s; }));
        // The callback writes to this iteration's locals by reference, so the iteration has to
        // wait here until it has been called.
        run_until([&] { return done; });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max(worst, peak_rss() - before);
        // A failed run leaves the loop before record(), so it counts neither in the totals nor in
        // the closing ratio.
        if (status != 200 || QFile(QString::fromStdString(path)).size() != object_bytes()) {
            state.SkipWithError("download failed");
            break;
        }
        state.SetIterationTime(took.count());
        record(state, name, took.count(), worst);
    }
    QFile::remove(QString::fromStdString(path));
}

void engine_download_untagged(benchmark::State& state) { engine_download(state, "/object", "download engine"); }
void engine_download_md5(benchmark::State& state) { engine_download(state, "/object-md5", "download engine, MD5 etag"); }

void engine_upload(benchmark::State& state) {
    qv::http_writer writer;
    const std::string path = work_dir() + "/zelvo-bench-upload.bin";
    make_upload_file(path);
    long long worst = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const long long before = peak_rss();
        bool done = false;
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        auto token = writer.http_upload_file(
            qv::HttpVerb::PUT, server().url("/upload"), path, {},
            std::make_shared<qv::lambda_http_progress_result>(
                [](qv::Progress) {}, [&](int s, const std::vector<qv::Header>&, long long) { done = true, status = s; }));
        run_until([&] { return done; });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max(worst, peak_rss() - before);
        if (status != 201) {
            state.SkipWithError("upload failed");
            break;
        }
        state.SetIterationTime(took.count());
        record(state, "upload engine", took.count(), worst);
    }
}

void curl(benchmark::State& state, const std::string& name, const QStringList& arguments) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess process;
        // With -f an HTTP error becomes a non-zero exit code, and --noproxy keeps a proxy set in
        // the environment out of the loopback transfer. Starting the process is part of curl's
        // measured time.
        process.start("curl", QStringList{"-s", "-f", "--noproxy", "*"} + arguments);
        // The server answers on its own thread, so this thread may block.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("curl failed (is it installed?)");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        // curl's memory belongs to another process, which peak_rss() does not see, hence the -1.
        record(state, name, took.count(), -1);
    }
}

void curl_download(benchmark::State& state) {
    const QString path = QString::fromStdString(work_dir() + "/zelvo-bench-curl.bin");
    curl(state, "download curl", {"-o", path, QString::fromStdString(server().url("/object"))});
    QFile::remove(path);
}

void curl_upload(benchmark::State& state) {
    const std::string path = work_dir() + "/zelvo-bench-upload.bin";
    make_upload_file(path);
    // -T sends the file with PUT, as the engine does, and the reply's body is discarded.
    curl(state, "upload curl", {"-o", "/dev/null", "-T", QString::fromStdString(path),
                                QString::fromStdString(server().url("/upload"))});
}

}  // namespace

// Manual time makes the reported time the one given to SetIterationTime, so removing files and
// reading the peak stay out of it.
BENCHMARK(engine_download_untagged)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(engine_download_md5)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_download)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(engine_upload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_upload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The engines are measured as the program runs them.
    qv::enable_tcp_no_delay();
    if (argc > 1 && std::string(argv[1]) == "--stack") {
        // The program's own upload path needs an application object of the GUI kind.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return run_stack_transfers();
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // These names are the keys that the benchmarks pass to record() and have to match them
    // exactly. Both downloads are set against the same plain curl download.
    const std::pair<const char*, const char*> kinds[] = {
        {"download engine", "download curl"}, {"download engine, MD5 etag", "download curl"}, {"upload engine", "upload curl"}};
    for (const auto& [kind, by] : kinds) {
        const double engine = mib_per_second(kind);
        const double by_curl = mib_per_second(by);
        // A kind that was filtered out or failed at its first run has a rate of 0, and its line is
        // left out. A ratio above 1 means that the engine was faster than curl.
        if (engine > 0 && by_curl > 0) {
            std::printf("%s, %lld MiB: %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n", kind,
                        static_cast<long long>(object_bytes() >> 20), engine, by_curl, engine / by_curl);
        }
    }
    // Two benchmarks share the upload file, so it is removed here, after both, and not by either
    // of them.
    QFile::remove(QString::fromStdString(work_dir() + "/zelvo-bench-upload.bin"));
    benchmark::Shutdown();
    return 0;
}
