// Waits for a line on standard input, then prints what ExecutablePath() says,
// so that a test can move or remove the file while it runs.

#include "platform/process/executable_path.h"

#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    std::cout << platform::process::ExecutablePath() << std::flush;
    return 0;
}
