// The desktop engine for downloads into local files of the content cache.
//
// Downloads into one local path run one after another, in the order asked
// for: a download starts at once on the calling thread when none of its path
// is queued, otherwise on the thread that ends the one before it. Starting, a
// download looks at the local file: one of the expected size is answered at
// once with (200, {"etag": md5}, size) and nothing is sent; a shorter one is
// resumed with "Range: bytes=<length>-" and, when the MD5 is known,
// "If-Match: <md5>"; a longer one is downloaded whole. The GET is issued on
// the GUI thread, where progress (counting the bytes already on disk) and the
// result are delivered: (status, headers, the reply's Content-Length) when the
// answer was written whole, (0, no headers, 0) for any failure.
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

    void start_download(const download& d, const std::weak_ptr<network_cancellation_token>& weak);
    void issue_download(const download& d, const QNetworkRequest& request, bool sendable,
                        const std::shared_ptr<download_sink>& sink,
                        const std::shared_ptr<network_cancellation_token>& token);
    void pop_download(const std::string& file_path);

    std::shared_ptr<download_queue> downloads_ = std::make_shared<download_queue>();
};

}  // namespace qv
