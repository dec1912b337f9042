// One sign-in of the headless client: the services facade over the desktop
// platform (qt_os_io, a qt_worker for the model thread, jump_ui), as the
// program builds them, with a listener on the root as the root's viewmodel
// has one. It signs in to the store at AUTH_URL (the account service at the
// same address) with a data folder that is empty (a fresh sign-in) or holds
// the snapshot an earlier run left (the snapshot reused), and prints one line:
//
//   loaded S  tree T  saved W  cpu C  peak P  tree_bytes B  files F
//
// loaded: seconds from the sign-in until the model holds a tree (the
// snapshot read); tree: until the sign-in's listing is merged (the root's
// listener told); saved: until no write of the snapshot is left running or
// waiting (the whole sign-in); cpu: the process's CPU seconds over the same
// span; peak: the process's peak resident MiB; tree_bytes: what the tree
// holds (directory::memory_bytes). Passwords stay in memory; logging is off
// as the program starts.
//
//   headless_sign_in AUTH_URL USER PASSWORD DATA_DIR
//
// bench/sign_in_rounds.py runs it in rounds against bench/listing_server.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "model/directory_notification.h"
#include "model/services.h"
#include "platform/qt/credential_store.h"
#include "platform/qt/jump_ui.h"
#include "platform/qt/malloc_arenas.h"
#include "platform/qt/qt_os_io.h"
#include "platform/qt/qt_worker.h"
#include "platform/qt/tcp_no_delay.h"
#include "memory_credentials.h"
#include "cpu_time.h"

namespace {

using bench::memory_credentials;

// The root's listener: told on the GUI thread when a listing of the root is
// merged, as the root's viewmodel is.
class root_listener : public qv::directory_notification {
public:
    std::atomic<int> listings{0};
    void on_folder_listing(qv::DirectoriesDetail, qv::FilesDetail, std::vector<std::string>,
                           std::vector<std::string>) override {
        ++listings;
    }
    void on_state_changes(std::vector<int>, std::vector<qv::FileState>) override {}
    void on_file_update(int, int, uint64_t, int, qv::FileState, std::vector<uint8_t>) override {}
    void on_file_percentage_change(int, int) override {}
    void on_file_delete(int) override {}
    void on_folder_delete(int) override {}
    void on_file_rename(int, int, std::string) override {}
    void on_folder_rename(int, int, std::string) override {}
    void on_file_insert(int, int, uint64_t, int, qv::FileState, std::string, int) override {}
    void on_folder_insert(int, int, std::string, int) override {}
};

double peak_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// What the model thread reports when asked.
struct model_state {
    bool has_tree = false;
    bool settled = false;  // no network operation, no snapshot write running or waiting
    long long files = 0;
    long long tree_bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s AUTH_URL USER PASSWORD DATA_DIR\n", argv[0]);
        return 2;
    }
    const std::string auth_url = argv[1], user = argv[2], password = argv[3], data_dir = argv[4];
    const std::string base = auth_url.substr(0, auth_url.find('/', auth_url.find("://") + 3));
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", auth_url.c_str(), 1);
    ::setenv("ZELVO_ACCOUNT_BASE_URL", base.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The process as run_application sets it up.
    qv::enable_tcp_no_delay();
    qv::limit_malloc_arenas();
    QApplication app(argc, argv);

    auto io = std::make_shared<qv::qt_os_io>(app, data_dir, std::make_shared<memory_credentials>());
    auto worker = std::make_shared<qv::qt_worker>();
    auto services = std::make_unique<qv::services>(worker, data_dir, io, std::make_shared<qv::jump_ui>(), false);
    auto listener = std::make_shared<root_listener>();

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const double cpu_start = cpu_seconds();
    const auto since = [&start] { return std::chrono::duration<double>(clock::now() - start).count(); };

    std::mutex lock;
    std::string error = "none";
    bool answered = false;
    // The answer comes on the model thread before the sign-in's listing is
    // started, so the root's listener is in place before any page is merged.
    services->login(user, password, false, [&](std::string e) {
        // The listing runs from the task before the listener's; a listing
        // so short that it was merged before the listener came is over when
        // the model, just after, has no network operation left.
        if (e.empty())
            services->listen(0, listener, [&](std::string, qv::DirectoriesDetail, qv::FilesDetail,
                                              std::vector<std::string>, std::vector<std::string>, bool) {
                services->enqueue([&](qv::model& m) {
                    if (m.net_operation_count() == 0) ++listener->listings;
                });
            });
        std::lock_guard<std::mutex> held(lock);
        error = std::move(e);
        answered = true;
    });

    double loaded = -1, tree = -1, saved = -1;
    model_state last;
    bool asking = false;
    QEventLoop loop;
    QTimer look;
    // Every 2 ms: the model thread runs newest tasks first, so a look asked
    // without a pause would hold the listing's pages back.
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            if (!answered) return;
            if (!error.empty()) return loop.quit();
        }
        if (tree < 0 && listener->listings > 0) tree = since();
        if (asking) return;
        asking = true;
        services->enqueue([&](qv::model& m) {
            model_state now;
            now.has_tree = m.tree() != nullptr;
            now.settled = m.net_operation_count() == 0 && !m.saving();
            now.files = now.has_tree ? m.tree()->file_count() : 0;
            now.tree_bytes = now.has_tree ? static_cast<long long>(m.tree()->memory_bytes()) : 0;
            QMetaObject::invokeMethod(&app, [&, now] {
                asking = false;
                last = now;
                if (loaded < 0 && now.has_tree) loaded = since();
                if (tree >= 0 && now.settled) {
                    saved = since();
                    loop.quit();
                }
            });
        });
    });
    look.start();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpu_seconds() - cpu_start;
    look.stop();

    if (!error.empty() || saved < 0) {
        std::fprintf(stderr, "sign-in failed: %s\n", error.empty() ? "no end" : error.c_str());
        return 1;
    }
    std::printf("loaded %.3f  tree %.3f  saved %.3f  cpu %.3f  peak %.1f  tree_bytes %lld  files %lld\n", loaded,
                tree, saved, cpu, peak_mib(), last.tree_bytes, last.files);
    std::fflush(stdout);
    // The model thread ends before its worker, the IO thread after both.
    services.reset();
    worker.reset();
    io->stop_io_thread();
    io.reset();
    return 0;
}
