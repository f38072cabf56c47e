/*
 * Hands the command line to divuruv::run, whose result becomes main's return value.
 */
#include "divuruv/command_driver.h"

int main(int argc, char** argv) { return divuruv::run(argc, argv); }
