// The engines against curl on the local test stack (see stack_transfers.cpp).
#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until done() holds, looking every millisecond.
template <typename Done>
void run_until(Done done) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    tick.start(1);
    loop.exec();
}

// Needs the stack's environment; returns the program's exit code.
int run_stack_transfers();
