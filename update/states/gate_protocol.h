#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

#include "Launcher/model/version_map.h"

// The gate (directory) server's two queries and the parsers of its replies. Pure functions: the
// states apply the outcome to the model and the download manager.

// "get/urls?key=<key>&udid=<udid>[&is_qa=true]". The key is gateKey when non-empty, else
// "ZNR52NGNCJ_" + localGameVersion. White space is removed from each value, then each value is
// percent-encoded so that a '&' or '#' in it cannot change the query.
std::string BuildGateRequestPath(const std::string& gateKey, const std::string& localGameVersion,
                                 const std::string& udid, bool qaGate);
// "pre_download?channel=JAPAN&udid=<udid>", the value treated the same way.
std::string BuildPreDownloadQuery(const std::string& udid);

// Keeps the base URLs a server may hand out: https, or plain http to a loopback host (the local
// test servers). Anything else is dropped.
std::vector<std::string> AcceptableServerUrls(const std::vector<std::string>& urls);

// Replies longer than this are saved to "response.txt" instead of shown.
constexpr size_t kShownReplyBytes = 128;
// At most this much of a reply is saved.
constexpr size_t kMaxSavedReplyBytes = 1024 * 1024;
inline constexpr char kSavedReplyNote[] =
    "The information has been saved to file:exception/response.txt";

// The launcher-stage reply: every option found inside the "Others" string.
struct LauncherGateReply {
  std::optional<int> patchOption;
  std::optional<bool> useWebExtraParam;
  std::optional<bool> preDlcCheck;
  std::optional<Json::Value> transToGame;
  std::vector<std::string> servers;  // "DlcAddr" of the options
  std::optional<std::string> activityAddr;
  bool forceUpdateLauncher = false;
};
// False when the request failed, the body or "Others" does not parse, or "Others" holds no
// usable "DlcAddr"; the options found before that are still filled in.
bool ParseLauncherGateReply(int code, const std::string& body, LauncherGateReply& out);

// The game-stage reply.
struct GameGateReply {
  int errorCode = 0;
  std::string errorMessage;
  std::string errorDetail;
  bool saveBody = false;  // the body is long: save it, the detail names the file
  std::vector<std::string> servers;
  bool hasRemoteMap = false;  // "CDN" held a whole version map
  std::string remoteMapText;
  VersionMap remoteMap;
};
// True when "DlcAddr" gave at least one usable server; otherwise the error triple is filled.
bool ParseGameGateReply(int code, const std::string& url, const std::string& error,
                        const std::string& body, GameGateReply& out);

// The ready-state chain's gate reply: "DlcAddr" and, with withPreDlc, "PreDlcAddr" of "Others".
bool ParseDlcAddresses(const std::string& reply, std::vector<std::string>& dlcAddrs,
                       std::vector<std::string>& preDlcAddrs, std::string& error, bool withPreDlc);
// The pre-download servers: "info"[0] is JSON text with "JAPAN_pc_addr".
bool ParsePreDownloadInfo(const std::string& reply, std::vector<std::string>& addrs,
                          std::string& error);
