// One-operation callback interfaces that cross the platform boundary, and the
// adapters that hold a std::function behind each of them.
//
// Every result object is held by shared pointer and called at most once;
// HttpProgressResult::on_progress may be called any number of times before
// on_result, and PiecesResult::on_pieces is called once before it. The adapters take no lock: they run the caller's function on
// whatever thread calls them, and an adapter built from an empty function
// throws std::bad_function_call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/piece_source.h"
#include "platform/records.h"

namespace qv {

class BoolResult {
public:
    virtual ~BoolResult() = default;
    virtual void on_result(bool value) = 0;
};

class VoidResult {
public:
    virtual ~VoidResult() = default;
    virtual void on_result() = 0;
};

class StringResult {
public:
    virtual ~StringResult() = default;
    virtual void on_result(std::string value) = 0;
};

class StringsResult {
public:
    virtual ~StringsResult() = default;
    virtual void on_result(std::vector<std::string> value) = 0;
};

class BinaryResult {
public:
    virtual ~BinaryResult() = default;
    virtual void on_result(std::vector<uint8_t> value) = 0;
};

class LongResult {
public:
    virtual ~LongResult() = default;
    virtual void on_result(long value) = 0;
};

// A file read in pieces: on_pieces reads from the source what it wants, on
// the thread that reads the file; on_result then tells whether the content
// was what the file promised.
class PiecesResult {
public:
    virtual ~PiecesResult() = default;
    virtual void on_pieces(piece_source& content) = 0;
    virtual void on_result(bool intact) = 0;
};

class HttpResult {
public:
    virtual ~HttpResult() = default;
    virtual void on_result(int status, const std::vector<Header>& headers, std::string body) = 0;
};

class HttpProgressResult {
public:
    virtual ~HttpProgressResult() = default;
    virtual void on_progress(Progress progress) = 0;
    virtual void on_result(int status, const std::vector<Header>& headers, long long size) = 0;
};

class Task {
public:
    virtual ~Task() = default;
    virtual void run() = 0;
};

// Handle of one running HTTP transfer. The result of a transfer is delivered
// only while somebody still holds its token.
class CancellationToken {
public:
    virtual ~CancellationToken() = default;
    virtual void cancel() = 0;
};

// Runs a long-lived task on a new thread.
class Worker {
public:
    virtual ~Worker() = default;
    virtual void schedule(const std::shared_ptr<Task>& task) = 0;
};

// Runs a result once, later, on the GUI thread; callable from any thread.
class UiCallback {
public:
    virtual ~UiCallback() = default;
    virtual void gui_thread(const std::shared_ptr<VoidResult>& result) = 0;
};

// The single-value adapters differ only in the argument they hand on.
template <typename Base, typename... Args>
class lambda_result : public Base {
public:
    explicit lambda_result(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}
    void on_result(Args... args) override { fn_(std::move(args)...); }

private:
    std::function<void(Args...)> fn_;
};

class lambda_bool_result : public lambda_result<BoolResult, bool> {
    using lambda_result::lambda_result;
};
class lambda_void_result : public lambda_result<VoidResult> {
    using lambda_result::lambda_result;
};
class lambda_string_result : public lambda_result<StringResult, std::string> {
    using lambda_result::lambda_result;
};
class lambda_strings_result : public lambda_result<StringsResult, std::vector<std::string>> {
    using lambda_result::lambda_result;
};
class lambda_binary_result : public lambda_result<BinaryResult, std::vector<uint8_t>> {
    using lambda_result::lambda_result;
};
class lambda_long_result : public lambda_result<LongResult, long> {
    using lambda_result::lambda_result;
};

class lambda_pieces_result : public PiecesResult {
public:
    lambda_pieces_result(std::function<void(piece_source&)> read, std::function<void(bool)> done)
        : read_(std::move(read)), done_(std::move(done)) {}
    void on_pieces(piece_source& content) override { read_(content); }
    void on_result(bool intact) override { done_(intact); }

private:
    std::function<void(piece_source&)> read_;
    std::function<void(bool)> done_;
};

class lambda_http_result : public HttpResult {
public:
    using function = std::function<void(int, const std::vector<Header>&, std::string)>;
    explicit lambda_http_result(function fn) : fn_(std::move(fn)) {}
    void on_result(int status, const std::vector<Header>& headers, std::string body) override {
        fn_(status, headers, std::move(body));
    }

private:
    function fn_;
};

class lambda_http_progress_result : public HttpProgressResult {
public:
    using progress_function = std::function<void(Progress)>;
    using result_function = std::function<void(int, const std::vector<Header>&, long long)>;
    lambda_http_progress_result(progress_function progress, result_function result)
        : progress_(std::move(progress)), result_(std::move(result)) {}
    void on_progress(Progress progress) override { progress_(progress); }
    void on_result(int status, const std::vector<Header>& headers, long long size) override {
        result_(status, headers, size);
    }

private:
    progress_function progress_;
    result_function result_;
};

class lambda_task : public Task {
public:
    explicit lambda_task(std::function<void()> fn) : fn_(std::move(fn)) {}
    void run() override { fn_(); }

private:
    std::function<void()> fn_;
};

}  // namespace qv
