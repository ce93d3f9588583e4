#pragma once

#include <string>

// The address echo service the launcher-stage check asks once per run for the launcher's public
// address (its reply body is the address as plain text). Tests point it at a local server.
const std::string& PublicAddressUrl();
void SetPublicAddressUrl(const std::string& url);
