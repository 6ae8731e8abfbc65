// Starting a run's helper threads where the system may give fewer than asked for.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

// Starts up to n threads running fn into threads: fewer when the system gives no more (their stacks
// are memory too), the caller's own thread then doing the share of those missing.
template <typename Fn>
void start_threads(std::vector<std::thread>& threads, uint32_t n, Fn fn)
{
    for (uint32_t t = 0; t < n; ++t) {
        try {
            threads.emplace_back(fn);
        } catch (const std::system_error&) {
            return;
        }
    }
}
