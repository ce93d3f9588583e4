#pragma once

#include <string>

// The launcher's public address, reported with the analytics events: one request to an address
// echo service at start-up, whose plain-text body is the address.

// The address in a reply body: every white-space character removed, wherever it stands. Anything
// that is then not an IPv4 or IPv6 address in text form (a page of HTML, an error text, a body far
// longer than any address) gives an empty result: the body comes from the network and is never
// passed on unchecked.
std::string PublicAddressFromReply(const char* data, int length);

// The first IPv4 address of this host's name; empty when the name cannot be resolved.
std::string GetLocalIpAddress();

// Reply handler of the address request (worker): a failed request, an empty or an unusable body
// store the local address instead.
void OnPublicIpReply(int user, int code, const std::string& url, const char* data, int length,
                     const std::string& error);
