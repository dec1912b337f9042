// Every TCP connection the process opens sends small writes at once
// (TCP_NODELAY) once enable_tcp_no_delay() was called, as the network engines
// need and Qt 5 does not set.
//
// Qt 5's HTTP connections leave Nagle's algorithm on and offer neither the
// option nor their sockets: a request's head and its body go out as two
// writes, and the body then waits for the server's delayed acknowledgement
// (about 40 ms on Linux) before it leaves. tcp_no_delay.cpp therefore takes
// the place of the C library's connect() for the whole process; switched on,
// it sets the option on every IPv4 and IPv6 stream socket before it connects,
// while other sockets (local ones, datagrams) connect untouched. A program
// that never calls enable_tcp_no_delay() does not link the replacement in and
// connects as the C library does.
#pragma once

namespace qv {

// Switches the option on for every TCP connection opened from now on. Called
// where a program is put together (run_application), before any connection;
// tests and benchmarks that run the engines as the program does call it too.
// Any thread; calling it again changes nothing.
void enable_tcp_no_delay();

}  // namespace qv
