#include "net/openstack_listing.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "net/http_status.h"
#include "net/openstack_session.h"
#include "net/percent_encoding.h"

namespace qv::openstack {
namespace {

bool is_set(json::range r) { return r.first != 0; }

using query_items = std::vector<std::pair<const char*, std::string>>;

std::string with_query(std::string url, const query_items& items) {
    for (const auto& [key, value] : items) {
        url += '&';
        url += key;
        url += '=';
        url += percent_encode(value);
    }
    return url;
}

}  // namespace

bool list_parser::scan(const char* text, size_t length) {
    *this = list_parser();
    text_ = text;
    const unsigned end = json::parse_document(text, length, *this);
    if (end == json::none || end == json::error) return false;
    return text[json::skip_whitespace(text, 0)] == '[' && json::skip_whitespace(text, end) == length;
}

int retry_after_seconds(const std::vector<Header>& headers) {
    constexpr int day = 24 * 60 * 60;
    for (const Header& header : headers) {
        if (header.name.size() != 11) continue;
        bool same = true;
        for (size_t i = 0; i < 11 && same; ++i)
            same = std::tolower(static_cast<unsigned char>(header.name[i])) == "retry-after"[i];
        if (!same) continue;
        size_t i = header.value.find_first_not_of(" \t");
        if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(header.value[i]))) return -1;
        int seconds = 0;
        for (; i < header.value.size() && std::isdigit(static_cast<unsigned char>(header.value[i])); ++i)
            seconds = std::min(day, seconds * 10 + (header.value[i] - '0'));
        return header.value.find_first_not_of(" \t", i) == std::string::npos ? seconds : -1;
    }
    return -1;
}

void list_parser::text(json::type kind, unsigned begin, unsigned end) {
    const json::range value{begin, end};
    if (kind == json::type::number) {
        if (!is_set(bytes_) && json::key_equals(text_, key_, "bytes")) bytes_ = value;
        return;
    }
    if (kind != json::type::string) return;
    if (!is_set(hash_) && json::key_equals(text_, key_, "hash")) {
        hash_ = value;
    } else if (!is_set(last_modified_) && json::key_equals(text_, key_, "last_modified")) {
        last_modified_ = value;
    } else if (!is_set(name_) && json::key_equals(text_, key_, "name")) {
        name_ = value;
    } else if (!is_set(content_type_) && json::key_equals(text_, key_, "content_type")) {
        content_type_ = value;
    } else if (json::key_equals(text_, key_, "subdir")) {
        subdir_ = value;
    }
}

void list_parser::end_object() {
    if (is_set(subdir_))
        subdirs_.push_back(subdir_);
    else
        objects_.push_back({name_, bytes_, hash_, last_modified_, content_type_});
    hash_ = last_modified_ = bytes_ = name_ = content_type_ = subdir_ = {0, 0};
}

std::shared_ptr<CancellationToken> session::list(scope scope, const std::string& prefix, int limit,
                                                 std::pair<std::string, std::string> markers,
                                                 const std::string& path, timetrade timetrade,
                                                 std::function<void(object_list)> fn) const {
    std::vector<Header> headers;
    if (timetrade == newest) headers.push_back({"X-Newest", "true"});
    query_items items;
    if (scope == shallow) items.emplace_back("delimiter", "/");
    if (!prefix.empty()) items.emplace_back("prefix", prefix);
    if (limit != 0) items.emplace_back("limit", std::to_string(limit));
    if (!markers.first.empty()) items.emplace_back("marker", std::move(markers.first));
    if (!markers.second.empty()) items.emplace_back("end_marker", std::move(markers.second));
    if (!path.empty()) items.emplace_back("path", path);
    return request(
        GET, with_query(container_url() + "?format=json", items), std::move(headers), {},
        [fn = std::move(fn)](int status, const std::vector<Header>& headers, std::string body) {
            object_list failed;
            failed.status = status;
            failed.retry_after = retry_after_seconds(headers);
            if (status != 200) return fn(std::move(failed));
            list_parser parser;
            if (!parser.scan(body.c_str(), body.size())) return fn(std::move(failed));
            fn(object_list{body.c_str(), std::move(parser.objects_), std::move(parser.subdirs_), status, -1});
        });
}

std::shared_ptr<CancellationToken> session::quick_list(const std::string& folder, const std::string& marker,
                                                       std::function<void(std::vector<std::string>)> fn) const {
    return quick_list_page(folder, marker, [fn = std::move(fn)](int status, std::vector<std::string> names) {
        fn(status == 200 ? std::move(names) : std::vector<std::string>());
    });
}

std::shared_ptr<CancellationToken> session::quick_list_page(
    const std::string& folder, const std::string& marker,
    std::function<void(int status, std::vector<std::string>)> fn) const {
    query_items items;
    if (!folder.empty()) {
        items.emplace_back("delimiter", "/");
        items.emplace_back("prefix", folder.back() == '/' ? folder : folder + "/");
    }
    if (!marker.empty()) items.emplace_back("marker", marker);
    return request(GET, with_query(container_url() + "?format=plain", items), {}, {},
                               [fn = std::move(fn)](int status, const std::vector<Header>&, std::string body) {
                                   const bool ok = succeeded(status);
                                   // The store ends every name with a line feed:
                                   // a body without one at its end was cut short.
                                   if (ok && !body.empty() && body.back() != '\n') return fn(0, {});
                                   fn(status, ok ? parse_quick_list(body) : std::vector<std::string>());
                               });
}

std::vector<std::string> session::parse_quick_list(const std::string& body) {
    std::vector<std::string> names;
    const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
    size_t pos = 0;
    while (pos < body.size()) {
        if (is_line_end(body[pos])) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        while (pos < body.size() && !is_line_end(body[pos])) ++pos;
        names.emplace_back(body, start, pos - start);
    }
    return names;
}

}  // namespace qv::openstack
