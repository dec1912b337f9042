// The body of a request's reply, read into the std::string its result gets.
//
// Each piece is copied once, as it arrives, from the network layer's buffer
// straight into the string, which the result then takes by move: no whole
// copy of the body is made at the end (reading it all into a QByteArray and
// converting that would copy a 1.8 MB listing page twice, each time into
// freshly mapped memory), the reply's buffer holds no more than the pieces
// not read yet, and the copying overlaps the transfer instead of delaying the
// result. The string is sized by the announced Content-Length when the first
// piece comes, up to a bound, so that a large body grows in place: a length a
// server merely claims reserves no more than that bound.
//
// GUI thread only, as the reply.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

class QNetworkReply;

namespace qv {

class reply_body {
public:
    // Bodies longer than this still arrive whole; the string grows past it.
    static constexpr std::size_t most_reserved = std::size_t{64} << 20;

    // Appends what the reply holds unread now.
    void read_from(QNetworkReply* reply);

    // What has been read; the body is empty afterwards.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    bool sized_ = false;
};

}  // namespace qv
