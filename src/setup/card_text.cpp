/*
 * Words the setup card from its network state; the pairing hint is empty unless the network is
 * ready.
 */
#include "setup/card_text.h"

namespace {

// Scheme, host and port, and the path unless it is the root.
std::string_view typedAddress(std::string_view url)
{
    // Cut first, so that the slash test below sees the end of the path.
    url = url.substr(0, url.find_first_of("?#"));
    const auto authority = url.find("//");
    // A slash goes only when it is the first after the host and the last character: host/ becomes
    // host, host/staff/ stays.
    if (authority != std::string_view::npos && url.find('/', authority + 2) == url.size() - 1)
        url.remove_suffix(1);
    return url;
}

}  // namespace

std::string networkLine(const queue::SetupCard& card)
{
    switch (card.network) {
    case queue::SetupCard::Network::noCable: return "No network cable";
    case queue::SetupCard::Network::noAddress: return "Waiting for a network address";
    case queue::SetupCard::Network::ready: break;
    }
    return "Staff page: " + std::string(typedAddress(card.url));
}

std::string_view pairingHint(const queue::SetupCard& card)
{
    return card.network == queue::SetupCard::Network::ready ? "Scan with the kitchen tablet to pair it" : "";
}
