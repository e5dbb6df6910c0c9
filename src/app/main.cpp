#include <cstdio>

int main()
{
    std::puts("Tolvane: the windows are not built yet; the settings and coder logic are.");
    return 0;
}
