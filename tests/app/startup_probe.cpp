// Tolvane's own start-up, ended with exit status 0 at the first paint of the main window.
#include "FirstPaint.h"
#include "Program.h"

#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<FirstPaint> probe;
    return Tolvane::runTolvane(argc, argv, [&] { probe = std::make_unique<FirstPaint>("Form1"); });
}
