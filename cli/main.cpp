/*
 * Passes the arguments after the program name, the standard streams, and whether stderr is a
 * terminal to RunCli.
 */
#include "Cli.h"

#include <iostream>

#include <unistd.h>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliIo io{std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    const int code = RunCli(args, io);
    std::cout.flush();
    return code;
}
