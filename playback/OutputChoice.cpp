/*
 * Pairs the wanted output name with a generation that rises at each change, so a late failure
 * report can be matched to its choice; one mutex guards everything, and readers get copies.
 */
#include "playback/OutputChoice.h"

namespace zel::playback {

void OutputChoice::choose(std::string name) {
    std::lock_guard lock(m_mutex);
    m_wanted.name = std::move(name);
    ++m_wanted.generation;
}

OutputChoice::Wanted OutputChoice::wanted() const {
    std::lock_guard lock(m_mutex);
    return m_wanted;
}

void OutputChoice::fallBack(uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // With generation 3 reported and 4 current, the report is dropped. An empty name is already
    // the default, so it counts no fallback.
    if (generation != m_wanted.generation || m_wanted.name.empty()) return;
    m_wanted.name.clear();
    ++m_wanted.generation;
    ++m_fallbacks;
}

uint32_t OutputChoice::fallbacks() const {
    std::lock_guard lock(m_mutex);
    return m_fallbacks;
}

void OutputChoice::setNames(std::vector<std::string> names) {
    std::lock_guard lock(m_mutex);
    m_names = std::move(names);
}

std::vector<std::string> OutputChoice::names() const {
    std::lock_guard lock(m_mutex);
    return m_names;
}

}  // namespace zel::playback
