// The desktop engine for downloads into local files of the content cache.
//
// Whatever is at a download's local path that is not a regular file of the
// user's own (a link, dangling or not, a folder, a FIFO) is removed, never
// followed, and the object fetched whole (see regular_file).
//
// Downloads into one local path run one after another, in the order asked
// for: a download starts at once on the calling thread when none of its path
// is queued, otherwise on the thread that ends the one before it. Starting, a
// download looks at the local file: one of the expected size whose MD5 is the
// expected one (or of which no MD5 is known) is answered at once with
// (200, {"etag": md5}, size) and nothing is sent; one of that size with other
// content is emptied first (that check reads the whole file, on the thread
// that runs the start). Any other download waits on the GUI thread for one of
// the engine's few transfer slots; only then are its headers' sources read
// (header_source) and the file looked at again and opened: a shorter one is resumed with "Range: bytes=<length>-" and, when the
// MD5 is known, "If-Match: <md5>"; a longer one is downloaded whole. The reply
// is read on the GUI thread; its file is written, hashed and closed on pool
// threads (see download_sink). Its slot is free for the next download once
// the reply has finished (while at most downloads_in_flight files are still
// being closed, so that at most twice that many are open), its path once the
// file is closed. Progress
// (counting the bytes already on disk) and the result come on the GUI thread:
// (status, headers, the reply's Content-Length) when the answer was written
// whole and holds the whole object (see download_sink), (0, no headers, 0)
// for any failure.
//
// A download cancelled while it waits never sends: when its turn comes it
// reports failure and the next one starts. One whose token is released gets
// no result, and the next download of its path still starts. Destroying the
// engine (on the GUI thread, where it was made) drops the waiting downloads
// without calling their results.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/download_queue.h"
#include "platform/qt/http_base.h"

namespace qv {

class download_sink;

class http_reader : public http_base {
public:
    // Downloads go through three network access managers, 18 connections to
    // a host: over a link of tens of milliseconds many small downloads take
    // as long as the connections allow (1,000 small downloads at 50 ms: six
    // connections took 1.5 times ten parallel clients). Twice that many are
    // in flight (see http_base). Open files stay bounded: at most twice
    // downloads_in_flight, with those being closed.
    static constexpr int download_managers = 3;
    static constexpr int downloads_in_flight = transfers_in_flight(download_managers);
    http_reader() : http_base(download_managers) {}
    ~http_reader() override;

    std::shared_ptr<CancellationToken> http_download_file(const std::string& url, const std::string& file_path,
                                                          const std::vector<Header>& headers, long long size,
                                                          const std::string& md5,
                                                          const std::shared_ptr<HttpProgressResult>& result);

private:
    struct download {
        std::string url;
        std::string file_path;
        std::vector<Header> headers;
        long long size;
        std::string md5;
        std::shared_ptr<HttpProgressResult> result;
    };

    // True when the download ended at once (see download_queue::start).
    bool start_download(const download& d, const std::weak_ptr<network_cancellation_token>& weak);
    void issue_download(const download& d, const QUrl& url, const std::weak_ptr<network_cancellation_token>& weak,
                        const std::shared_ptr<transfer_slots::slot>& slot);

    std::shared_ptr<download_queue> downloads_ = std::make_shared<download_queue>();
    // Finished downloads whose slot went to the next one while their file is
    // still being closed and checked; at most downloads_in_flight. GUI thread.
    std::shared_ptr<int> closing_ = std::make_shared<int>(0);
    // The GUI thread's end of the downloads' file sides; deleted on its own
    // thread once the last file side lets go.
    std::shared_ptr<QObject> gui_{new QObject, [](QObject* o) { o->deleteLater(); }};
};

}  // namespace qv
