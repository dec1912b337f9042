// Feeds arbitrary bytes to the readers of account-service replies and to the
// log's redaction. None may crash; a password made of the bytes, escaped as
// the account client sends it, never survives redaction, whole or cut short,
// and a number inside a token object never survives either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/account_parsers.h"
#include "net/account_records.h"
#include "net/json_escape.h"
#include "platform/log_redaction.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    qv::key_value_parser values(bytes.c_str());
    qv::plan_list_parser plans(bytes.c_str());
    qv::read_billing(bytes);
    qv::read_user_profile(bytes);
    qv::json_unescape(bytes);
    qv::redacted_body(bytes);

    const std::string body = "{\"email\":\"e\",\"password\":\"" + qv::json_escape("QZXW" + bytes + "KJVY") + "\"}";
    const size_t cut = size == 0 ? body.size() : data[0] % (body.size() + 1);
    for (const std::string& text : {body, body.substr(0, cut)}) {
        const std::string logged = qv::redacted_body(text);
        check(logged.find("QZXW") == std::string::npos);
        check(logged.find("KJVY") == std::string::npos);
    }
    // A cut redaction is the whole redaction cut.
    check(qv::redacted_body(bytes, cut) == qv::redacted_body(bytes).substr(0, cut));
    check(qv::redacted_body(body, cut) == qv::redacted_body(body).substr(0, cut));

    // A number inside a token object never shows beside any other member.
    const std::string other = qv::json_escape(bytes);
    if (other.find("8412093377") == std::string::npos) {
        const std::string token = "{\"token\":{\"id\":{\"n\":[8412093377]}},\"x\":\"" + other + "\"}";
        check(qv::redacted_body(token).find("8412093377") == std::string::npos);
    }
    return 0;
}
