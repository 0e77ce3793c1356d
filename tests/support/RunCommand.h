// Runs a program of the test machine (an independent tool such as openssl
// or a Python client) without a shell and collects its standard output.
#pragma once

#include <string>
#include <vector>

// The standard output of argv[0] (a full path) run with argv, or
// "exit <status>" when it could not start or ended with a status other
// than 0. Its standard error goes to the test's.
std::string RunCommand(std::vector<std::string> argv);
