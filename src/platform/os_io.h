// The operating-system interface behind the platform: files, safe files, the
// credential store, folders, HTTP, timers and cache clearing.
//
// Every file, password, copy, path, expansion and cache operation returns at
// once and is queued to one IO thread that runs tasks newest first; its result
// is called once, on that thread. HTTP progress and results and wait() results
// are called on the GUI thread (a few immediate HTTP answers on the calling
// thread). An HTTP result is delivered only while the caller still holds the
// returned CancellationToken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_type.h"
#include "platform/records.h"
#include "platform/results.h"

namespace qv {

class OsIo {
public:
    virtual ~OsIo() = default;

    virtual void log(LogType type, int line, const std::string& file, const std::string& message) = 0;
    virtual void log_lines(LogType type, int line, const std::string& file,
                           const std::vector<std::string>& lines) = 0;

    // Empty bytes when the file cannot be opened.
    virtual void file_readall(const std::string& path, const std::shared_ptr<BinaryResult>& result) = 0;
    // Content without its 32-byte SHA-256 trailer; empty when the trailer does not match.
    virtual void file_readall_safely(const std::string& path, const std::shared_ptr<BinaryResult>& result) = 0;
    // The same content handed to on_pieces in pieces, so that a large file is
    // never held whole; on_result(true) only when every byte of the content
    // was read (what on_pieces left is read after it) and the trailer
    // matched. Until then every byte handed over is unchecked: the caller
    // keeps what it made of them only on true. A file that cannot be opened
    // or holds no more than the trailer gives no piece, then false.
    virtual void file_read_safely_in_pieces(const std::string& path, const std::shared_ptr<PiecesResult>& result) = 0;
    // The bytes are taken by value: a caller that moves them in is spared a copy.
    virtual void file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                               const std::shared_ptr<BoolResult>& result) = 0;
    // Content plus its SHA-256, written to path + ".bak" and renamed over path.
    // By value as well: a snapshot moved in is never held twice.
    virtual void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                                      const std::shared_ptr<BoolResult>& result) = 0;
    // The same form, its content made as it is written: write is called once,
    // on the thread that writes the file, and puts the content's pieces in
    // order (the digest is taken as they go). A write that fails takes the
    // rest of the pieces unused, and path keeps what it held.
    virtual void file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                             const std::shared_ptr<BoolResult>& result) = 0;
    virtual void file_write_password(const std::string& key, const std::string& password,
                                     const std::shared_ptr<BoolResult>& result) = 0;
    virtual void file_read_password(const std::string& key, const std::shared_ptr<StringResult>& result) = 0;
    // 0 when the file does not exist.
    virtual void file_size(const std::string& path, const std::shared_ptr<LongResult>& result) = 0;
    // True when the platform will deliver the thumbnail itself; when false the
    // result is never called.
    virtual bool file_thumbnail(const std::string& path, FileType type,
                                const std::shared_ptr<BinaryResult>& result) = 0;
    // A null result is allowed.
    virtual void copy_file(const std::string& src, const std::string& dst,
                           const std::shared_ptr<BoolResult>& result) = 0;
    virtual void make_path(const std::string& path, const std::shared_ptr<BoolResult>& result) = 0;
    // Replaces a file at dst (as a content-cache move must: the name is the
    // content's); false when src cannot be renamed or dst is a folder.
    virtual void rename_file(const std::string& src, const std::string& dst,
                             const std::shared_ptr<BoolResult>& result) = 0;

    virtual std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                            const std::vector<Header>& headers,
                                                            const std::string& body,
                                                            const std::shared_ptr<HttpResult>& result) = 0;
    // Returns an empty token, having called on_result(0, headers, 0), when the
    // file cannot be opened or is no regular file; the one header,
    // "x-local-problem", says why (the platform's log records it).
    virtual std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                                const std::string& file_path,
                                                                const std::vector<Header>& headers,
                                                                const std::shared_ptr<HttpProgressResult>& result) = 0;
    // md5 is 32 lower-case hex digits, or empty when unknown.
    virtual std::shared_ptr<CancellationToken> http_download_file(const std::string& url,
                                                                  const std::string& file_path,
                                                                  const std::vector<Header>& headers,
                                                                  long long size, const std::string& md5,
                                                                  const std::shared_ptr<HttpProgressResult>& result) = 0;

    virtual void wait(int ms, const std::shared_ptr<VoidResult>& result) = 0;
    virtual void file_expand_directories(const std::vector<std::string>& paths,
                                         const std::shared_ptr<StringsResult>& result) = 0;
    // Copies sources[i] to dest_root + "/" + relative_names[i], making the
    // folders on the way; an empty source writes an empty file. The result
    // (null allowed) gets the relative names that could not be written, in
    // no particular order, once every copy has ended.
    virtual void file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                                     const std::vector<std::string>& sources,
                                     const std::shared_ptr<StringsResult>& result) = 0;
    // Removes "config.bin", snapshot_name + ".bin" and every file below
    // "cache/content", and the remembered password of email.
    virtual void file_clear_cache(const std::string& email, const std::string& snapshot_name,
                                  const std::shared_ptr<BoolResult>& result) = 0;
    // The MD5 of the file's bytes as 32 lower-case hex digits; empty when it
    // cannot be read.
    virtual void file_md5(const std::string& path, const std::shared_ptr<StringResult>& result) = 0;
    // Copies src into dst (made, or emptied when there), taking the MD5 of the
    // bytes as they are written: one pass over them, so that the digest is
    // that of what dst holds however src changes meanwhile. The result gets
    // it as 32 lower-case hex digits, or empty when the copy failed (dst is
    // then not there). A content-cache file: not synced, the user's alone.
    virtual void copy_file_digested(const std::string& src, const std::string& dst,
                                    const std::shared_ptr<StringResult>& result) = 0;
    // False when no file was removed (a missing one included).
    virtual void remove_file(const std::string& path, const std::shared_ptr<BoolResult>& result) = 0;
};

// The logging face of the same object, held by the screens.
class Diagnostic {
public:
    virtual ~Diagnostic() = default;
    virtual void log(LogType type, int line, const std::string& file, const std::string& message) = 0;
    virtual void log_lines(LogType type, int line, const std::string& file,
                           const std::vector<std::string>& lines) = 0;
};

}  // namespace qv
