// The desktop network engines and curl on the same objects of the local test
// stack (real Swift on loopback), side by side in one run: alternating, for
// several rounds, each job once by the engine and once by curl; prints the
// medians, their ratio and the CPU time (user + system) of each side.
//
// Jobs: a 256 MiB download with an MD5 etag, a 256 MiB upload, 1,000 small
// downloads and 1,000 small uploads of 1 to 64 KiB (against curls in
// parallel, each keeping its connection; and, where installed, `swift`
// with its 10 threads and `rclone --transfers 12`, whole processes), the time from an upload's answer to its copy
// in a content-cache folder (as the program makes it, and with a sync), and a
// folder of the 1,000 small files uploaded in the program (the services over
// the desktop platform, until every file shows downloaded) against
// `swift upload` (Debian's python3-swiftclient; that side is skipped without
// it) and six curls on the same files.
//
//   source $STACK_DIR/env && build/bench/http_transfer_bench --stack
// Environment: ZELVO_BENCH_ROUNDS (default 7), ZELVO_BENCH_MIB (default 256),
// ZELVO_BENCH_SMALL (count, default 1000), ZELVO_BENCH_DIR (local files),
// ZELVO_BENCH_CURLS (the parallel curls of each side, default "6"; "6,12"
// for two sides), ZELVO_BENCH_PEERS=1 (the swift and rclone sides),
// ZELVO_BENCH_ONLY (runs only the jobs whose name holds one of these
// comma-separated texts; "folder" for the folder upload), ZELVO_BENCH_LOG=1 (the program's log switched on).
#include "stack_transfers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/file_copy.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "program_uploads.h"

namespace {

long long env_number(const char* name, long long fallback) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toLongLong();
}

struct cpu_clock {
    static double seconds(int who) {
        rusage use {};
        getrusage(who, &use);
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }
};

// One measurement: wall seconds and CPU seconds of the side that ran it.
struct sample {
    double wall = 0;
    double cpu = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs fn in this process (the engines); its CPU is this process's own.
sample timed_here(const std::function<bool()>& fn, bool& ok) {
    const double cpu = cpu_clock::seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    ok = fn() && ok;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), cpu_clock::seconds(RUSAGE_SELF) - cpu};
}

// Runs the curl command lines at once, in parallel; CPU is theirs.
sample timed_curls(const std::vector<QStringList>& runs, bool& ok) {
    const double cpu = cpu_clock::seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : runs) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start("curl", QStringList{"-s", "-f", "--noproxy", "*"} + arguments);
    }
    for (auto& process : processes) {
        ok = process->waitForFinished(-1) && process->exitCode() == 0 && ok;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), cpu_clock::seconds(RUSAGE_CHILDREN) - cpu};
}

// Runs one command to its end; CPU is its own.
sample timed_command(const QString& program, const QStringList& arguments, bool& ok) {
    const double cpu = cpu_clock::seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    QProcess process;
    process.start(program, arguments);
    ok = process.waitForFinished(-1) && process.exitCode() == 0 && ok;
    if (process.exitCode() != 0) std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), cpu_clock::seconds(RUSAGE_CHILDREN) - cpu};
}

// True when ZELVO_BENCH_ONLY is unset or one of its texts is in the job's name.
bool selected(const QString& job) {
    const QString only = qEnvironmentVariable("ZELVO_BENCH_ONLY");
    if (only.isEmpty()) return true;
    for (const QString& text : only.split(',', Qt::SkipEmptyParts)) {
        if (job.contains(text)) return true;
    }
    return false;
}

class stack_bench {
public:
    bool sign_in() {
        QProcess curl;
        curl.start("curl", {"-s", "-f", "-i", "--noproxy", "*", "-H", "X-Auth-User: " + qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_USER1"),
                            "-H", "X-Auth-Key: " + qEnvironmentVariable("ZELVO_STACK_PASSWORD1"),
                            qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_URL")});
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0) return false;
        for (const QByteArray& line : curl.readAllStandardOutput().split('\n')) {
            const int colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "x-auth-token") token_ = line.mid(colon + 1).trimmed();
            if (name == "x-storage-url") base_ = line.mid(colon + 1).trimmed();
        }
        base_ += "/" + QUrl::toPercentEncoding(qEnvironmentVariable("ZELVO_STACK_CONTAINER1")) + "/zelvo-bench";
        return !token_.isEmpty();
    }

    void prepare() {
        dir_ = qEnvironmentVariable("ZELVO_BENCH_DIR", QDir::tempPath()) + "/zelvo-stack-bench";
        QDir(dir_).removeRecursively();
        QDir().mkpath(dir_ + "/up");
        QDir().mkpath(dir_ + "/down");
        QDir().mkpath(dir_ + "/curl");
        QDir().mkpath(dir_ + "/cache");
        big_ = dir_ + "/big.bin";
        QFile file(big_);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (qint64 done = 0; done < big_bytes_; done += block.size()) {
            for (int i = 0; i < block.size(); i += 4) *reinterpret_cast<quint32*>(block.data() + i) = QRandomGenerator::global()->generate();
            file.write(block);
            md5.addData(block);
        }
        file.close();
        big_md5_ = md5.result().toHex().toStdString();
        for (int i = 0; i < small_count_; ++i) {
            QFile small(small_path(i));
            small.open(QIODevice::WriteOnly);
            QByteArray bytes(static_cast<int>(small_size(i)), '\0');
            for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->generate());
            small.write(bytes);
            small_md5_.push_back(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString());
        }
        // The objects the downloads fetch, put there by curl.
        bool ok = true;
        timed_curls({{"-o", "/dev/null", "-H", auth(), "-T", big_, url("big")}}, ok);
        timed_curls(curl_uploads("small"), ok);
        if (!ok) std::fprintf(stderr, "putting the objects failed\n");
    }

    void run(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
            // The order within a pair alternates too.
            const bool engine_first = round % 2 == 0;
            pair("download " + std::to_string(big_bytes_ >> 20) + " MiB, MD5 etag", engine_first, [this] { return engine_download_big(); },
                 {{"curl", [this](bool& ok) { return timed_curls({{"-o", dir_ + "/curl/big", "-H", auth(), url("big")}}, ok); }},
                  {"swift", [this](bool& ok) { return swift({"download", "-o", dir_ + "/peer-big", container(), "zelvo-bench/big"}, ok); }},
                  {"rclone", [this](bool& ok) {
                       QFile::remove(dir_ + "/peer-big");
                       return rclone({"copyto", remote("big"), dir_ + "/peer-big"}, ok);
                   }}});
            pair("upload " + std::to_string(big_bytes_ >> 20) + " MiB", engine_first, [this] { return engine_upload_big(); },
                 {{"curl", [this](bool& ok) { return timed_curls({{"-o", "/dev/null", "-H", auth(), "-T", big_, url("up-big")}}, ok); }},
                  {"swift", [this](bool& ok) { return swift({"upload", "--object-name", "zelvo-bench/swift-big", container(), big_}, ok); }},
                  {"rclone", [this](bool& ok) { return rclone({"copyto", "--ignore-times", big_, remote("rclone-big")}, ok); }}});
            pair("small downloads", engine_first, [this] { return engine_small_downloads(); },
                 curl_sides([this](int n) { return curl_downloads(n); },
                            {{"swift", [this](bool& ok) {
                                  QDir(dir_ + "/swift").removeRecursively();
                                  return swift({"download", "-D", dir_ + "/swift", "--prefix", "zelvo-bench/small/", container()}, ok);
                              }},
                             {"rclone", [this](bool& ok) {
                                  QDir(dir_ + "/rclone").removeRecursively();
                                  return rclone({"copy", "--transfers", "12", remote("small"), dir_ + "/rclone"}, ok);
                              }}}));
            pair("small uploads", engine_first, [this] { return engine_small_uploads(); },
                 curl_sides([this](int n) { return curl_uploads("up-small", n); },
                            {{"swift", [this](bool& ok) {
                                  return swift({"upload", "--object-name", "zelvo-bench/swift-small", container(), dir_ + "/up"}, ok);
                              }},
                             {"rclone", [this](bool& ok) {
                                  // --ignore-times: every round sends every file, as the other sides do.
                                  return rclone({"copy", "--ignore-times", "--transfers", "12", dir_ + "/up", remote("rclone-small")}, ok);
                              }}}));
            if (qEnvironmentVariable("ZELVO_BENCH_ONLY").isEmpty()) answer_to_cached();
            folder_upload(round, engine_first);
        }
    }

    void print() const {
        std::printf("\n%-30s %-12s %9s %9s %13s\n", "job (medians)", "side", "wall s", "CPU s", "engine / side");
        for (const auto& [job, sides] : results_) {
            const auto found = sides.find("engine");
            const double engine = found == sides.end() ? 0 : median(found->second.wall);
            for (const auto& [side, samples] : sides) {
                const double wall = median(samples.wall);
                std::printf("%-30s %-12s %9.3f %9.3f %13.2f\n", job.c_str(), side.c_str(), wall, median(samples.cpu),
                            wall > 0 ? engine / wall : 0);
            }
        }
        if (!copy_unsynced_.empty()) {
            std::printf("upload answer to cache copy: %.3f s as the program copies, %.3f s with a sync (medians)\n",
                        median(copy_unsynced_), median(copy_synced_));
        }
        if (folder_.program.wall.empty()) return;
        std::printf("\nfolder of %d files (medians)     wall s     CPU s  program / this\n", small_count_);
        const double program = median(folder_.program.wall);
        const auto line = [program](const char* side, const side_samples& s) {
            if (s.wall.empty()) return;
            const double wall = median(s.wall);
            std::printf("%-30s %9.3f %9.3f %6.2f\n", side, wall, median(s.cpu), wall > 0 ? program / wall : 0);
        };
        line("program, shown downloaded", folder_.program);
        std::printf("%-30s %9.3f\n", "program, all answered", median(folder_.answered));
        line("swift upload", folder_.swift);
        line("six curls", folder_.curls);
    }

private:
    // A side other than the engine: runs the job once, timing itself.
    using peer_run = std::function<sample(bool& ok)>;
    using peers = std::vector<std::pair<std::string, peer_run>>;
    struct side_samples {
        std::vector<double> wall, cpu;
        void add(const sample& s) {
            wall.push_back(s.wall);
            cpu.push_back(s.cpu);
        }
    };
    struct folder_samples {
        side_samples program, swift, curls;
        std::vector<double> answered;
    };

    // 1 to 64 KiB, spread evenly over the objects.
    static qint64 small_size(int i) { return 1024 + (static_cast<qint64>(i) * 40503 % 64512); }
    QString small_path(int i) const { return dir_ + "/up/" + QString::number(i) + ".bin"; }
    QString auth() const { return "X-Auth-Token: " + QString::fromLatin1(token_); }
    QString url(const QString& name) const { return QString::fromLatin1(base_) + "/" + name; }
    std::vector<qv::Header> headers() const { return {{"X-Auth-Token", token_.toStdString()}}; }

    // The engine and each peer once, the engine first or last; the swift
    // and rclone peers only with ZELVO_BENCH_PEERS=1.
    void pair(const std::string& job, bool engine_first, const std::function<bool()>& engine, const peers& others) {
        if (!selected(QString::fromStdString(job))) return;
        bool ok = true;
        auto& sides = results_[job];
        const bool with_tools = qEnvironmentVariable("ZELVO_BENCH_PEERS") == "1";
        auto by_engine = [&] { sides["engine"].add(timed_here(engine, ok)); };
        auto by_others = [&] {
            for (const auto& [side, run] : others) {
                if (!with_tools && (side == "swift" || side == "rclone")) continue;
                bool side_ok = true;
                sides[side].add(run(side_ok));
                if (!side_ok) std::fprintf(stderr, "%s: %s failed\n", job.c_str(), side.c_str());
            }
        };
        if (engine_first) by_engine(), by_others(); else by_others(), by_engine();
        if (!ok) std::fprintf(stderr, "%s: a transfer failed\n", job.c_str());
    }

    // One side per count of parallel curls in ZELVO_BENCH_CURLS, then the others.
    peers curl_sides(const std::function<std::vector<QStringList>(int)>& runs, peers others) const {
        peers sides;
        for (const QString& count : qEnvironmentVariable("ZELVO_BENCH_CURLS", "6").split(',')) {
            const int n = std::max(1, count.toInt());
            sides.emplace_back(std::to_string(n) + " curls", [runs, n](bool& ok) { return timed_curls(runs(n), ok); });
        }
        for (auto& other : others) sides.push_back(std::move(other));
        return sides;
    }

    // n curls, each taking its share of the small objects over one connection.
    std::vector<QStringList> curl_downloads(int n) const {
        std::vector<QStringList> runs(static_cast<size_t>(n), QStringList{"-H", auth()});
        for (int i = 0; i < small_count_; ++i) {
            runs[static_cast<size_t>(i % n)] << "-o" << dir_ + "/curl/" + QString::number(i) << url("small/" + QString::number(i));
        }
        return runs;
    }
    std::vector<QStringList> curl_uploads(const QString& prefix, int n = 6) const {
        std::vector<QStringList> runs(static_cast<size_t>(n), QStringList{"-H", auth()});
        for (int i = 0; i < small_count_; ++i) {
            runs[static_cast<size_t>(i % n)] << "-o" << "/dev/null" << "-T" << small_path(i)
                                             << url(prefix + "/" + QString::number(i));
        }
        return runs;
    }

    // The store's own client (10 object threads by default) and rclone, signed
    // in with the same user; their CPU is their whole process's.
    QString container() const { return qEnvironmentVariable("ZELVO_STACK_CONTAINER1"); }
    sample swift(const QStringList& arguments, bool& ok) const {
        return timed_command("swift", QStringList{"-q", "-A", qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_URL"), "-U",
                                                  qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_USER1"), "-K",
                                                  qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_KEY1")} + arguments, ok);
    }
    QString remote(const QString& name) const {
        return ":swift,auth='" + qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_URL") + "',user='" +
               qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_USER1") + "',key='" + qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_KEY1") +
               "',auth_version=1:" + container() + "/zelvo-bench/" + name;
    }
    // rclone skips a file it finds unchanged at the other end: each call
    // here either empties that end first or passes --ignore-times.
    sample rclone(const QStringList& arguments, bool& ok) const {
        return timed_command("rclone", QStringList{"--config", "/dev/null", "-q"} + arguments, ok);
    }

    // Downloads every (url, path, size, md5) at once; true when all came whole.
    bool engine_downloads(const std::vector<std::tuple<QString, QString, qint64, std::string>>& jobs) {
        int left = static_cast<int>(jobs.size());
        bool all = true;
        std::vector<std::shared_ptr<qv::CancellationToken>> tokens;
        for (const auto& [target, path, size, md5] : jobs) {
            QFile::remove(path);
            tokens.push_back(reader_.http_download_file(
                target.toStdString(), path.toStdString(), headers(), size, md5,
                std::make_shared<qv::lambda_http_progress_result>([](qv::Progress) {},
                    [&](int status, const std::vector<qv::Header>&, long long) {
                        all = all && status == 200;
                        --left;
                    })));
        }
        run_until([&] { return left == 0; });
        return all;
    }

    bool engine_uploads(const std::vector<std::pair<QString, QString>>& jobs, const std::function<void()>& each = {}) {
        int left = static_cast<int>(jobs.size());
        bool all = true;
        std::vector<std::shared_ptr<qv::CancellationToken>> tokens;
        for (const auto& [path, target] : jobs) {
            tokens.push_back(writer_.http_upload_file(
                qv::HttpVerb::PUT, target.toStdString(), path.toStdString(), headers(),
                std::make_shared<qv::lambda_http_progress_result>([](qv::Progress) {},
                    [&](int status, const std::vector<qv::Header>&, long long) {
                        all = all && status == 201;
                        if (each) each();
                        --left;
                    })));
        }
        run_until([&] { return left == 0; });
        return all;
    }

    bool engine_download_big() { return engine_downloads({{url("big"), dir_ + "/down/big", big_bytes_, big_md5_}}); }
    bool engine_upload_big() { return engine_uploads({{big_, url("up-big")}}); }
    bool engine_small_downloads() {
        std::vector<std::tuple<QString, QString, qint64, std::string>> jobs;
        for (int i = 0; i < small_count_; ++i) {
            jobs.emplace_back(url("small/" + QString::number(i)), dir_ + "/down/" + QString::number(i), small_size(i),
                              small_md5_[static_cast<size_t>(i)]);
        }
        return engine_downloads(jobs);
    }
    bool engine_small_uploads() {
        std::vector<std::pair<QString, QString>> jobs;
        for (int i = 0; i < small_count_; ++i) jobs.emplace_back(small_path(i), url("up-small/" + QString::number(i)));
        return engine_uploads(jobs);
    }

    // From the upload's answer to its copy in the cache folder, both ways.
    void answer_to_cached() {
        for (const auto sync : {qv::copy_sync::unsynced, qv::copy_sync::synced}) {
            const std::string cached = (dir_ + "/cache/" + QString::fromStdString(big_md5_) + ".BIN").toStdString();
            QFile::remove(QString::fromStdString(cached));
            double took = -1;
            engine_uploads({{big_, url("up-big")}}, [&] {
                const auto start = std::chrono::steady_clock::now();
                QFile source(big_);
                if (source.open(QIODevice::ReadOnly) &&
                    qv::copy_into_place(source, source.size(), cached, true, sync) == qv::copy_outcome::copied) {
                    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                }
            });
            (sync == qv::copy_sync::unsynced ? copy_unsynced_ : copy_synced_).push_back(took);
        }
    }

    // A folder of the small files (hard links, a new folder each round) put
    // into zelvo-bench/ by the program, then by swift and six curls.
    void folder_upload(int round, bool program_first) {
        if (!selected("folder")) return;
        if (!program_) {
            program_ = std::make_unique<program_uploads>(dir_ + "/program-data");
            if (!program_->signed_in()) return;
        }
        if (!program_->signed_in()) return;
        const QString name = "folder-" + QString::number(QCoreApplication::applicationPid()) + "-" + QString::number(round);
        QDir().mkpath(dir_ + "/folders/" + name);
        // Hard links: the same files as the other sides upload.
        for (int i = 0; i < small_count_; ++i) {
            const QString link = dir_ + "/folders/" + name + "/" + QString::number(i) + ".bin";
            ::link(QFile::encodeName(small_path(i)).constData(), QFile::encodeName(link).constData());
        }
        bool ok = true;
        const auto by_program = [&] {
            program_uploads::timing took;
            const sample s = timed_here([&] {
                took = program_->upload_folder("zelvo-bench", dir_ + "/folders", name, small_count_);
                return took.downloaded >= 0;
            }, ok);
            folder_.program.add(s);
            folder_.answered.push_back(took.answered);
        };
        const auto by_others = [&] {
            if (!QStandardPaths::findExecutable("swift").isEmpty()) {
                folder_.swift.add(timed_command("swift", {"-q", "-A", qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_URL"),
                                                          "-U", qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_USER1"),
                                                          "-K", qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_KEY1"),
                                                          "upload", "--object-name", "zelvo-bench/swift-folder",
                                                          qEnvironmentVariable("ZELVO_STACK_CONTAINER1"), dir_ + "/up"},
                                                ok));
            } else if (round == 0) {
                std::fprintf(stderr, "no swift command (apt-get install python3-swiftclient): that side skipped\n");
            }
            folder_.curls.add(timed_curls(curl_uploads("curl-folder"), ok));
        };
        if (program_first) by_program(), by_others(); else by_others(), by_program();
        if (!ok) std::fprintf(stderr, "folder upload: a transfer failed\n");
    }

    qv::http_reader reader_;
    qv::http_writer writer_;
    std::unique_ptr<program_uploads> program_;
    folder_samples folder_;
    QByteArray token_;
    QByteArray base_;
    QString dir_;
    QString big_;
    std::string big_md5_;
    std::vector<std::string> small_md5_;
    const qint64 big_bytes_ = env_number("ZELVO_BENCH_MIB", 256) << 20;
    const int small_count_ = static_cast<int>(env_number("ZELVO_BENCH_SMALL", 1000));
    std::map<std::string, std::map<std::string, side_samples>> results_;
    std::vector<double> copy_unsynced_, copy_synced_;
};

}  // namespace

int run_stack_transfers() {
    stack_bench bench;
    if (qEnvironmentVariable("ZELVO_STACK_TEMPAUTH_URL").isEmpty() || !bench.sign_in()) {
        std::fprintf(stderr, "no local test stack: source $STACK_DIR/env first\n");
        return 1;
    }
    bench.prepare();
    bench.run(static_cast<int>(env_number("ZELVO_BENCH_ROUNDS", 7)));
    bench.print();
    return 0;
}
