/*
 * Runs the whole program without hooks; its result becomes the exit code.
 */
#include "platform/qt/app/application.h"

int main(int argc, char** argv) { return qv::run_application(argc, argv); }
