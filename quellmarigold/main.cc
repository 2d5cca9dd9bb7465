/*
 * Passes the process arguments to run_program and returns its status.
 */
#include "quellmarigold/dispatch.h"

int main(int argc, char** argv) { return qm::run_program(argc, argv); }
