// The proxy-type choice of the monitor's proxy settings (setup wizard and
// configuration dialog): its entries in display order, and the stored
// proxyType of each. Entries map to types by name, both ways, so the order
// of the list never decides which proxy is used.
#ifndef ZORVIK_MONITOR_MODEL_PROXYTYPECHOICE_H
#define ZORVIK_MONITOR_MODEL_PROXYTYPECHOICE_H

#include <array>

#include "config/ConfigProxyServer.h"

// The choice's entries, in display order.
inline constexpr std::array<const char*, 6> kProxyTypeChoiceNames = {
    "HTTP/1.1", "HTTP/1.0", "SOCKS4", "SOCKS4A", "SOCKS5", "SOCKS5 (send hostnames)"};

// The proxy type of a choice entry (by its index); HTTP/1.1 for an index
// outside the list.
ProxyType ProxyTypeOfChoice(int index);
// The choice index of a stored proxy type; 0 (HTTP/1.1) for an unknown type.
int ChoiceOfProxyType(int type);

#endif  // ZORVIK_MONITOR_MODEL_PROXYTYPECHOICE_H
