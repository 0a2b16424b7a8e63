// The message bodies of the benchmark workloads: words in lines of 14, CR line ends, cut to size.
#pragma once

#include <cstddef>
#include <string>

inline std::string benchBody(std::size_t bytes, int seed) {
    std::string text;
    const char* words[] = {"tide ", "mesh ", "well ", "fido ", "net ", "echo ", "mail ", "node "};
    while (text.size() < bytes) {
        for (int i = 0; i < 14 && text.size() < bytes; ++i)
            text += words[(seed + i) % 8];
        text += "\r";
        ++seed;
    }
    text.resize(bytes);
    return text;
}
