// The engines against curl on the local test stack (see stack_transfers.cpp).
#pragma once

// Needs the stack's environment; returns the program's exit code.
int run_stack_transfers();
