/*
 * The logon schemes of loginEx, described once for every reader (hosts, the
 * library's own help texts, the command-line client).
 *
 * FTPBRIDGE_LOGON_SCHEME_TABLE(X) expands X(number, summary, needs_firewall_user,
 * needs_firewall_password) for each scheme 0 to 8. "user", "pass" and
 * "account" are the server's logon, "fwuser" and "fwpass" the firewall's,
 * "server" the server's host (":port" added unless it is 21). Each step is
 * sent when the one before was answered 3xx; a 2xx answer ends the logon
 * where the server needs no more. ACCT follows the last PASS when the server
 * asks for an account.
 */
#ifndef FTPBRIDGE_LOGON_H_
#define FTPBRIDGE_LOGON_H_

#include "ftpbridge.h"

#define FTPBRIDGE_LOGON_SCHEME_TABLE(X)                                                     \
  X(FTPBRIDGE_LOGON_DIRECT, "direct: USER user, PASS pass", 0, 0)                           \
  X(FTPBRIDGE_LOGON_SITE_HOST,                                                              \
    "USER fwuser, PASS fwpass at the firewall, then SITE server, "                          \
    "USER user, PASS pass",                                                                 \
    1, 1)                                                                                   \
  X(FTPBRIDGE_LOGON_USER_AT_HOST_FIREWALL,                                                  \
    "USER fwuser, PASS fwpass at the firewall, then USER user@server, "                     \
    "PASS pass",                                                                            \
    1, 1)                                                                                   \
  X(FTPBRIDGE_LOGON_OPEN_HOST, "OPEN server at the proxy, then USER user, PASS pass", 0, 0) \
  X(FTPBRIDGE_LOGON_FIREWALL_THEN_DIRECT,                                                   \
    "USER fwuser, PASS fwpass at the firewall, then USER user, "                            \
    "PASS pass",                                                                            \
    1, 1)                                                                                   \
  X(FTPBRIDGE_LOGON_USER_AT_HOST, "USER user@server, PASS pass at the proxy", 0, 0)         \
  X(FTPBRIDGE_LOGON_FIREWALL_USER_AT_HOST,                                                  \
    "USER fwuser@server, PASS fwpass, then USER user, PASS pass", 1, 1)                     \
  X(FTPBRIDGE_LOGON_USER_AT_HOST_FWUSER, "USER user@server fwuser, PASS pass", 1, 0)        \
  X(FTPBRIDGE_LOGON_USER_AT_FWUSER_AT_HOST, "USER user@fwuser@server, PASS pass@fwpass", 1, 1)

#endif /* FTPBRIDGE_LOGON_H_ */
