// Tolvane's own start-up, ended with exit status 0 at the first paint of the main window. Before the
// window it prints the session bus address the program leaves for the coders it starts.
#include "FirstPaint.h"
#include "Program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<FirstPaint> probe;
    return Tolvane::runTolvane(argc, argv, [&] {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::printf("address %s\n", address ? address : "(unset)");
        std::fflush(stdout);
        probe = std::make_unique<FirstPaint>("Form1");
    });
}
