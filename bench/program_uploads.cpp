#include "program_uploads.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "model/services.h"
#include "platform/qt/jump_ui.h"
#include "platform/qt/qt_os_io.h"
#include "platform/qt/qt_worker.h"
#include "memory_credentials.h"
#include "stack_transfers.h"

namespace {

using bench::memory_credentials;

// A value set on the model thread and waited for on the GUI thread, whose
// event loop keeps running meanwhile (the engines live there).
template <typename T>
struct box {
    std::mutex mutex;
    std::optional<T> value;
    void set(T v) {
        std::lock_guard<std::mutex> lock(mutex);
        value = std::move(v);
    }
    bool ready() {
        std::lock_guard<std::mutex> lock(mutex);
        return value.has_value();
    }
};

}  // namespace

program_uploads::program_uploads(const QString& data_dir) {
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", qgetenv("ZELVO_STACK_AUTH_URL").constData(), 1);
    ::setenv("ZELVO_ACCOUNT_BASE_URL", qgetenv("ZELVO_STACK_ACCOUNT_URL").constData(), 1);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    io_ = std::make_shared<qv::qt_os_io>(*app, data_dir.toStdString(), std::make_shared<memory_credentials>());
    worker_ = std::make_shared<qv::qt_worker>();
    // Logging off, as the program starts unless the user switched it on.
    services_ = std::make_unique<qv::services>(worker_, data_dir.toStdString(), io_, std::make_shared<qv::jump_ui>(),
                                               qEnvironmentVariableIntValue("ZELVO_BENCH_LOG") != 0);
    auto error = std::make_shared<box<std::string>>();
    services_->login(qEnvironmentVariable("ZELVO_STACK_USER1").toStdString(),
                     qEnvironmentVariable("ZELVO_STACK_PASSWORD1").toStdString(), false,
                     [error](std::string e) { error->set(std::move(e)); });
    run_until([&] { return error->ready(); });
    // The sign-in's listing ends after its answer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (error->value->empty() && std::chrono::steady_clock::now() < limit && !signed_in_) {
        signed_in_ = on_model<bool>([](qv::model& m) { return m.tree() != nullptr && m.net_operation_count() == 0; });
    }
    if (!signed_in_) std::fprintf(stderr, "program sign-in failed: %s\n", error->value->c_str());
}

program_uploads::~program_uploads() {
    // The model thread ends before its worker, the IO thread after both.
    services_.reset();
    worker_.reset();
    io_.reset();
}

template <typename T, typename Fn>
T program_uploads::on_model(Fn fn) {
    auto result = std::make_shared<box<T>>();
    services_->enqueue([result, fn](qv::model& m) { result->set(fn(m)); });
    run_until([&] { return result->ready(); });
    return *result->value;
}

program_uploads::timing program_uploads::upload_folder(const std::string& remote_parent, const QString& local_parent,
                                                       const QString& name, int count) {
    timing took;
    const int parent = on_model<int>([remote_parent](qv::model& m) { return m.tree()->dir_from_path(remote_parent); });
    if (parent < 0) {
        std::fprintf(stderr, "no folder %s in the program's tree\n", remote_parent.c_str());
        return took;
    }
    const std::string folder_path = remote_parent + "/" + name.toStdString();
    const auto start = std::chrono::steady_clock::now();
    services_->upload_all(parent, local_parent.toStdString(), {name.toStdString()}, {name.toStdString()});
    // (answered, downloaded) counts of the folder's files, asked on the model thread.
    const auto counts = [folder_path](qv::model& m) {
        const qv::directory& tree = *m.tree();
        const int folder = tree.dir_from_path(folder_path);
        std::pair<int, int> seen{0, 0};
        if (folder < 0) return seen;
        for (int file = 0; file < tree.file_count(); ++file) {
            if (tree.file_parent(file) != folder) continue;
            const qv::FileState state = tree.file_file_state(file);
            seen.first += state == qv::FileState::remote || state == qv::FileState::downloaded;
            seen.second += state == qv::FileState::downloaded;
        }
        return seen;
    };
    const auto since = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
        // A look every 2 ms: the model thread runs newest tasks first, so a
        // look asked without a pause would keep the uploads' ends waiting.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        run_until([&next] { return std::chrono::steady_clock::now() >= next; });
        const std::pair<int, int> seen = on_model<std::pair<int, int>>(counts);
        if (took.answered < 0 && seen.first >= count) took.answered = since();
        if (seen.second >= count) {
            took.downloaded = since();
            break;
        }
    }
    return took;
}
