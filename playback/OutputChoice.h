// Which output the default device plays on, chosen by the name the sound
// system lists it under, and the names it listed last. One choice serves the
// whole run, so that an output opened again at another rate keeps it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zel::playback {

class OutputChoice {
public:
    struct Wanted {
        std::string name;         // empty: the desktop's default
        uint64_t generation = 0;  // counts the choices made
    };

    // An empty name stands for the desktop's default.
    void choose(std::string name);
    Wanted wanted() const;

    // The output of that choice could not be opened: the default takes its
    // place, and the fallback is counted. A choice made since stands.
    void fallBack(uint64_t generation);
    uint32_t fallbacks() const;

    void setNames(std::vector<std::string> names);
    std::vector<std::string> names() const;

private:
    mutable std::mutex m_mutex;
    Wanted m_wanted;
    uint32_t m_fallbacks = 0;
    std::vector<std::string> m_names;
};

}  // namespace zel::playback
