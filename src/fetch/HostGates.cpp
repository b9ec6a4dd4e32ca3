#include "HostGates.h"

#include <algorithm>

namespace {

// Hosts kept before idle ones are forgotten: a shelf of many sites must not
// grow the table for the life of the process.
constexpr std::size_t kSweepAbove = 1024;

} // namespace

HostGates &HostGates::Process()
{
    static HostGates gates;
    return gates;
}

bool HostGates::TryStart(const std::string &host, int limit, int delayMs, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_gates.size() > kSweepAbove)
        Sweep(now);
    Gate &gate = m_gates[host];
    // The longer of the two delays holds: the last start's, and this one's.
    const int wait = std::max(gate.delayMs, std::max(0, delayMs));
    if (gate.inFlight >= std::max(1, limit) || (gate.started && now < gate.lastStart + std::chrono::milliseconds(wait)))
        return false;
    ++gate.inFlight;
    gate.lastStart = now;
    gate.started = true;
    gate.delayMs = std::max(0, delayMs);
    return true;
}

void HostGates::Ended(const std::string &host)
{
    std::lock_guard lock(m_mutex);
    const auto gate = m_gates.find(host);
    if (gate != m_gates.end() && gate->second.inFlight > 0)
        --gate->second.inFlight;
}

HostGates::Clock::time_point HostGates::NextStart(const std::string &host) const
{
    std::lock_guard lock(m_mutex);
    const auto gate = m_gates.find(host);
    if (gate == m_gates.end() || !gate->second.started)
        return {};
    return gate->second.lastStart + std::chrono::milliseconds(gate->second.delayMs);
}

void HostGates::Sweep(Clock::time_point now)
{
    for (auto it = m_gates.begin(); it != m_gates.end();) {
        const Gate &gate = it->second;
        const bool idle = gate.inFlight == 0 && now >= gate.lastStart + std::chrono::milliseconds(gate.delayMs);
        it = idle ? m_gates.erase(it) : std::next(it);
    }
}
