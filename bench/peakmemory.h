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
        m_base = residentKb("VmRSS:");
    }
    double megabytes() const { return (residentKb("VmHWM:") - m_base) / 1024.0; }

    // A field of the kernel's memory figures of this process, in kilobytes (0 when absent).
    static long residentKb(const char *key)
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

private:
    long m_base = 0;
};
