// The real clock and sleep behind the injectable timing of the network
// modules that wait (online check, server-side settings, the client of the
// maker's services, the bandwidth limiter): production code hands these to
// the module, tests hand their own.
#ifndef ZORVIK_NET_SYSTEMTIMING_H
#define ZORVIK_NET_SYSTEMTIMING_H

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

// Unix seconds.
inline int64_t SystemNowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Waits about ms milliseconds.
inline void SystemSleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#endif  // ZORVIK_NET_SYSTEMTIMING_H
