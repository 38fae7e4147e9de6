#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

// Peak resident memory of what happens between start() and megabytes(), read from the kernel's
// high-water mark of this process.
class PeakMemory
{
public:
    void start()
    {
        // Freed memory goes back to the system first, so that the mark starts from what is
        // really held.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark
        base = readKb("VmRSS:");
    }
    double megabytes() const { return (readKb("VmHWM:") - base) / 1024.0; }

private:
    static long readKb(const char *key)
    {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == key) {
                long kb = 0;
                status >> kb;
                return kb;
            }
        }
        return 0;
    }
    long base = 0;
};
