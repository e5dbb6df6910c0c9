#pragma once

// What the coder benchmarks share: timing one command, and the median of the times.

#include <string>
#include <vector>

struct Timing
{
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds of the command
};

// Runs `command` (a full path first) with standard input from /dev/null and standard output and error
// into the files named; ends the benchmark, naming `bench`, when it cannot start or does not exit 0.
Timing timeCommand(const char* bench, const std::vector<std::string>& command, const std::string& out = "/dev/null",
                   const std::string& err = "/dev/null");

double median(std::vector<double> values);
