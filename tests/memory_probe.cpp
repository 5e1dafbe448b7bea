// Stands in for the fetch helper in the tests of its memory ceiling, started
// with the helper's arguments: takes four times the ceiling that they name,
// touches all of it, and waits to be ended. LORVU_MEMORY_PROBE says how:
// "slowly", a MiB at a time with a pause, or "at-once", in one allocation.
// An allocation that fails ends it as the helper ends when its memory runs out.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    const char* how = std::getenv("LORVU_MEMORY_PROBE");
    if (argc != 7 || !how)
        return 2;
    const bool slowly = std::strcmp(how, "slowly") == 0;
    const std::size_t wanted = 4 * std::strtoull(argv[5], nullptr, 10);
    constexpr std::size_t MIB = std::size_t(1) << 20;
    std::vector<char*> taken;
    for (std::size_t got = 0; got < wanted;) {
        const std::size_t size = slowly ? MIB : wanted;
        char* block = static_cast<char*>(std::malloc(size));
        if (!block)
            return 4; // the helper's status for memory that ran out
        std::memset(block, 1, size);
        taken.push_back(block);
        got += size;
        if (slowly)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
