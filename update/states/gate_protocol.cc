/*
 * Builds the two gate queries and turns the server's JSON replies into server lists, options and
 * error texts. Addresses sit either at the top level of a reply or in JSON text carried inside a
 * string member, which takes a second parse. Server lists pass through AcceptableServerUrls before
 * a caller sees them, and a parser fails when its main list is empty after that filter. Nothing
 * here touches the network or the disk.
 */
#include "update/states/gate_protocol.h"

#include <cmath>
#include <cstring>

#include "Launcher/util/json_util.h"
#include "base/logging.h"
#include "base/strings/percent_encoding.h"
#include "update/states/map_version.h"
#include "update/states/stage_files.h"

namespace {

// Compares by hand instead of calling isspace, so the locale has no say and a UTF-8 byte that is
// negative as a char simply matches nothing.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks inside the value go too, not just those at its ends: "a b&c" is encoded as "ab&c".
std::string QueryValue(const std::string& raw) {
  std::string kept;
  for (char c : raw) {
    if (!IsBlank(c)) kept += c;
  }
  return PercentEncode(kept);
}

bool HostIsLoopback(const std::string& url, size_t hostStart) {
  const size_t end = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, end == std::string::npos ? end : end - hostStart);
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (!host.empty() && host[0] == '[') {
    // An IPv6 host has colons of its own, so it is cut after the ']'. Without a ']' find gives
    // npos, npos + 1 wraps to 0, and the empty host matches nothing.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool HasHost(const std::string& url, size_t hostStart) {
  return hostStart < url.size() && url.find_first_of("/?#@", hostStart) != hostStart;
}

// A string list from a member: an array's scalar elements, or one scalar.
std::vector<std::string> StringList(const Json::Value& object, const char* key) {
  std::vector<std::string> list;
  GetJsonStringList(object, key, list);
  return list;
}

// "Others" must be a string holding the JSON text of an object; a nested object in its place is
// refused. The parse error text is dropped, so callers learn only that it failed.
bool ParseOthers(const Json::Value& root, Json::Value& options) {
  Json::Value others;
  if (!FindJsonKey(root, "Others", others) || !others.isString()) return false;
  std::string errors;
  return ParseJson(others.asString(), options, errors) && options.isObject();
}

}  // namespace

std::string BuildGateRequestPath(const std::string& gateKey, const std::string& localGameVersion,
                                 const std::string& udid, bool qaGate) {
  const std::string key = gateKey.empty() ? "ZNR52NGNCJ_" + localGameVersion : gateKey;
  std::string path = "get/urls?key=" + QueryValue(key) + "&udid=" + QueryValue(udid);
  if (qaGate) path += "&is_qa=true";
  return path;
}

std::string BuildPreDownloadQuery(const std::string& udid) {
  return "pre_download?channel=JAPAN&udid=" + QueryValue(udid);
}

std::vector<std::string> AcceptableServerUrls(const std::vector<std::string>& urls) {
  std::vector<std::string> kept;
  for (const std::string& url : urls) {
    bool control = false;
    // Without the cast, UTF-8 bytes could be negative and count as control characters. A NUL is
    // caught here as well, so the C-string comparisons below see the whole URL.
    for (char c : url) control |= static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
    if (control) continue;
    // The scheme is matched in any letter case. The lengths 8 and 7 are also the index where the
    // host begins.
    const bool https = strncasecmp(url.c_str(), "https://", 8) == 0 && HasHost(url, 8);
    const bool loopbackHttp =
        strncasecmp(url.c_str(), "http://", 7) == 0 && HasHost(url, 7) && HostIsLoopback(url, 7);
    if (https || loopbackHttp) kept.push_back(url);
  }
  return kept;
}

// A member of the wrong type is skipped and leaves its option unset; it does not fail the reply.
// The options read after "DlcAddr" keep their defaults when that list is missing or unusable.
bool ParseLauncherGateReply(int code, const std::string& body, LauncherGateReply& out) {
  out = LauncherGateReply();
  if (code < 0) return false;
  Json::Value root, options, value;
  std::string errors;
  if (!ParseJson(body, root, errors) || !ParseOthers(root, options)) return false;
  if (FindJsonKey(options, "PatchOption", value) && value.isNumeric()) {
    // Read as a double so that 3.0 counts as 3, while 2.5 and 3000000000 leave the option unset.
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    const double number = value.asDouble();
    if (std::floor(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
      out.patchOption = static_cast<int>(number);
    }
  }
  if (FindJsonKey(options, "UseWebExtraParam", value) && value.isBool()) {
    out.useWebExtraParam = value.asBool();
  }
  if (FindJsonKey(options, "PreDlcCheck", value) && value.isBool()) {
    out.preDlcCheck = value.asBool();
  }
  if (FindJsonKey(options, "TransToGame", value)) out.transToGame = value;
  if (!FindJsonKey(options, "DlcAddr", value)) return false;
  out.servers = AcceptableServerUrls(StringList(options, "DlcAddr"));
  if (out.servers.empty()) return false;
  if (FindJsonKey(options, "ActivityAddr", value) && value.isString()) {
    if (value.asString().find('\0') == std::string::npos) {
      out.activityAddr = value.asString();
    } else {
      // The page would be opened at the address cut there.
      QM_LOG(kWarning, "update: the gate's reply: \"ActivityAddr\" holds a NUL character; ignored");
    }
  }
  // Kept as the servers use it: any value with a non-empty text form forces the update, even
  // false; only an empty text leaves it optional.
  std::string text;
  if (FindJsonKey(options, "ForceUpdateLauncher", value) && JsonScalarText(value, text)) {
    out.forceUpdateLauncher = !text.empty();
  }
  return true;
}

bool ParseGameGateReply(int code, const std::string& url, const std::string& error,
                        const std::string& body, GameGateReply& out) {
  out = GameGateReply();
  // A body of 128 bytes is shown as it is; one of 129 sets saveBody and shows the note instead.
  // The saving itself is left to the caller.
  auto detailOfBody = [&] {
    if (body.size() <= kShownReplyBytes) {
      out.errorDetail = body;
    } else {
      out.saveBody = true;
      out.errorDetail = kSavedReplyNote;
    }
  };
  // The only branch that sets errorCode. A reply that arrived but cannot be used leaves it at 0
  // and is described by the message and detail alone.
  if (code < 0) {
    out.errorCode = code;
    out.errorMessage = CapErrorText("Request Failed:" + error);
    out.errorDetail = CapErrorText(url);
    return false;
  }
  Json::Value root, value;
  std::string errors;
  if (!ParseJson(body, root, errors)) {
    out.errorMessage = CapErrorText("Parse Failed:" + errors);
    detailOfBody();
    return false;
  }
  if (!FindJsonKey(root, "DlcAddr", value)) {
    out.errorMessage = "Invalid DlcAddr";
    detailOfBody();
    return false;
  }
  out.servers = AcceptableServerUrls(StringList(root, "DlcAddr"));
  if (out.servers.empty()) {
    out.errorMessage = "Invalid DlcAddr";
    detailOfBody();
    return false;
  }
  // The map is an extra: when it is absent or refused the reply still succeeds on its servers,
  // with hasRemoteMap false.
  if (FindJsonKey(root, "CDN", value) && value.isString()) {
    std::string mapError;
    // A map that lists a name the launcher keeps for itself is left to the map request, which
    // refuses it with its reason.
    if (ParseVersionMap(value.asString(), out.remoteMap, mapError) &&
        !MapTextVersion(value.asString()).empty() &&
        ReservedGameFileName(value.asString()).empty()) {
      out.hasRemoteMap = true;
      out.remoteMapText = value.asString();
    } else {
      // The map may have been filled before a later test refused it, so it is emptied to agree
      // with hasRemoteMap.
      out.remoteMap.clear();
    }
  }
  return true;
}

// preDlcAddrs is left as the caller had it unless withPreDlc is set. Missing or unusable
// pre-download addresses do not fail the call; only "DlcAddr" decides the result.
bool ParseDlcAddresses(const std::string& reply, std::vector<std::string>& dlcAddrs,
                       std::vector<std::string>& preDlcAddrs, std::string& error, bool withPreDlc) {
  dlcAddrs.clear();
  if (withPreDlc) preDlcAddrs.clear();
  Json::Value root;
  if (!ParseJson(reply, root, error)) return false;
  dlcAddrs = AcceptableServerUrls(StringList(root, "DlcAddr"));
  if (dlcAddrs.empty()) {
    error = "Get DlcAddr failed";
    return false;
  }
  Json::Value options;
  if (withPreDlc && ParseOthers(root, options)) {
    preDlcAddrs = AcceptableServerUrls(StringList(options, "PreDlcAddr"));
  }
  return true;
}

// Only the first element of "info" is read. An empty "info" or a list without an acceptable
// address returns false without adding an error text of its own.
bool ParsePreDownloadInfo(const std::string& reply, std::vector<std::string>& addrs,
                          std::string& error) {
  addrs.clear();
  Json::Value root, inner;
  if (!ParseJson(reply, root, error)) return false;
  std::vector<std::string> info = StringList(root, "info");
  if (info.empty()) return false;
  if (!ParseJson(info.front(), inner, error)) return false;
  addrs = AcceptableServerUrls(StringList(inner, "JAPAN_pc_addr"));
  return !addrs.empty();
}
