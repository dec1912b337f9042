// One entry of the main window's screen stack, and the little the form
// screens need of the stack itself.
//
// The stack is the view shell's (it implements screen_stack over its own list;
// top = last). Only the top screen has widgets. A screen taken off the stack
// for good is closed first, so that it stops acting: its viewmodel's handles
// then reach a form without elements whose navigation does nothing.
// GUI thread only.
#pragma once

#include <cstddef>
#include <memory>

namespace qv {

class screen {
public:
    // Builds the screen's widgets and binds its viewmodel.
    virtual void render() = 0;
    // Removes the screen's widgets; it may be rendered again.
    virtual void clear() = 0;
    // Leaves the screen for good: removes its widgets and drops or closes what it shows.
    virtual void close() = 0;
    virtual ~screen() = default;
};

// The view shell's list of screens as the form screens use it.
class screen_stack {
public:
    virtual ~screen_stack() = default;
    virtual void push(std::shared_ptr<screen> entry) = 0;
    // Takes the top entry off without closing it; nothing on an empty stack.
    virtual void pop() = 0;
    // The top entry; null on an empty stack.
    virtual std::shared_ptr<screen> top() const = 0;
    virtual std::size_t size() const = 0;
};

// Pops every entry, top first, and closes it: what the view shell does when
// one screen takes the place of everything shown (the explorer after sign-in).
void close_all_screens(screen_stack& stack);

}  // namespace qv
