/*
 * Joins the build-time host into the recovery page's address, with a fallback host.
 */
#include "ui/signin/account_web_site.h"

#ifndef ZELVO_ACCOUNT_WEB_HOST
#define ZELVO_ACCOUNT_WEB_HOST "www.zelvo.example"
#endif

namespace qv {

std::string password_recovery_url() { return std::string("https://") + ZELVO_ACCOUNT_WEB_HOST + "/recovery/"; }

}  // namespace qv
