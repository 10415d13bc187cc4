/*
 * Builds the setup card from keys and values already flattened to text, or gives the reason it
 * cannot. The network state is settled first and decides whether the address matters at all: it is
 * looked up and checked for a ready network alone.
 */
#include "queue/setup_member.h"

#include <algorithm>
#include <string_view>

namespace queue {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

// Printable ASCII only: the card shows the address as it is, and a QR code of it must open
// the same page on any tablet.
bool isWebAddress(std::string_view url)
{
    if (url.size() > kMaxSetupUrlBytes)
        return false;
    // Bytes from 0x80 up fail whether char is signed (negative, so not above ' ') or unsigned (not
    // below 0x7F).
    if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7F; }))
        return false;
    for (const std::string_view scheme : {"http://", "https://"}) {
        // A host must follow the scheme.
        if (startsWithNoCase(url, scheme))
            return url.size() > scheme.size() && std::string_view("/?#").find(url[scheme.size()]) == url.npos;
    }
    return false;
}

}  // namespace

std::optional<SetupCard> setupCardFrom(const std::vector<SettingValue>& members, std::string& problem)
{
    // Searches from the back, which is what makes the last of a repeated key count. The result
    // points into `members`, or is null for an absent key.
    const auto last = [&](std::string_view key) -> const std::string* {
        const auto found = std::find_if(members.rbegin(), members.rend(),
                                        [&](const SettingValue& member) { return member.first == key; });
        return found == members.rend() ? nullptr : &found->second;
    };
    const std::string* network = last("network");
    SetupCard card;
    if (network && *network == "ready")
        card.network = SetupCard::Network::ready;
    else if (network && *network == "no-address")
        card.network = SetupCard::Network::noAddress;
    else if (network && *network == "no-cable")
        card.network = SetupCard::Network::noCable;
    else {
        problem = R"("network" is not "ready", "no-address" or "no-cable")";
        return std::nullopt;
    }
    // Without a ready network the card keeps an empty url, and a "url" that came along is neither
    // checked nor reported.
    if (card.network != SetupCard::Network::ready)
        return card;
    const std::string* url = last("url");
    if (!url || !isWebAddress(*url)) {
        problem = R"(a ready network needs an http or https "url" of at most )" + std::to_string(kMaxSetupUrlBytes) +
                  " printable ASCII bytes";
        return std::nullopt;
    }
    card.url = *url;
    return card;
}

}  // namespace queue
