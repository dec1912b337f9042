// Every TCP connection this program opens sends small writes at once
// (TCP_NODELAY), as the network engines need and Qt 5 does not set.
//
// Qt 5's HTTP connections leave Nagle's algorithm on and offer neither the
// option nor their sockets: a request's head and its body go out as two
// writes, and the body then waits for the server's delayed acknowledgement
// (about 40 ms on Linux) before it leaves. tcp_no_delay.cpp therefore takes
// the place of the C library's connect() for the whole process and sets the
// option on every IPv4 and IPv6 stream socket before it connects; other
// sockets (local ones, datagrams) connect untouched.
#pragma once

namespace qv {

// True when the replacement connect() is linked into this program. The
// engines call it, so that every program using them links it in (a static
// library's object is linked only when something refers to it).
bool tcp_no_delay_linked();

}  // namespace qv
