/*
 * Keeps the address in a function-local static, built on first use; the setter replaces it.
 */
#include "update/states/public_address_url.h"

namespace {

std::string& Url() {
  static std::string url = "https://api.ipify.org/";
  return url;
}

}  // namespace

const std::string& PublicAddressUrl() { return Url(); }

void SetPublicAddressUrl(const std::string& url) { Url() = url; }
