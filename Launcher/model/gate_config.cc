/*
 * Fills the server configuration from a JSON object, one helper for each kind of field. The
 * helpers look members up through Present and write only what they can convert, so the other
 * fields keep the values they had before the call.
 */
#include "Launcher/model/gate_config.h"

#include <cmath>
#include <limits>

#include "Launcher/model/json_fields.h"
#include "Launcher/util/json_util.h"

namespace {

// Folds a null member into a missing one, so the helpers need a single test for both.
const Json::Value* Present(const Json::Value& root, const char* key) {
  const Json::Value* v = FindMember(root, key);
  return v && !v->isNull() ? v : nullptr;
}

void TakeText(const Json::Value& root, const char* key, std::string& out) {
  if (const Json::Value* v = Present(root, key)) JsonScalarText(*v, out);
}

void AppendList(const Json::Value& root, const char* key, std::vector<std::string>& out) {
  const Json::Value* v = Present(root, key);
  if (!v) return;
  std::string text;
  if (v->isArray()) {
    for (const Json::Value& element : *v) {
      // An element that can't be converted is skipped, and the ones after it are still taken.
      if (JsonScalarText(element, text)) out.push_back(text);
    }
  } else if (JsonScalarText(*v, text)) {
    out.push_back(text);
  }
}

void TakeFlag(const Json::Value& root, const char* key, bool& out) {
  const Json::Value* v = Present(root, key);
  if (v && (v->isBool() || v->isNumeric())) out = v->asBool();
}

void TakeMinutes(const Json::Value& root, const char* key, int32_t& out) {
  const Json::Value* v = Present(root, key);
  if (!v) return;
  if (v->isBool()) {
    out = v->asBool() ? 1 : 0;
  } else if (v->isNumeric()) {
    // Cutting before the range check lets 2147483647.5 pass as 2147483647, while 2147483648 leaves
    // out unchanged. Likewise 2.9 gives 2 and -0.5 gives 0.
    double cut = std::trunc(v->asDouble());
    if (v->isInt()) {
      out = v->asInt();
    } else if (cut >= std::numeric_limits<int32_t>::min() &&
               cut <= std::numeric_limits<int32_t>::max()) {
      out = static_cast<int32_t>(cut);
    }
  }
}

}  // namespace

void GateConfigFromJson(const Json::Value& root, GateConfig& config) {
  if (!root.isObject()) return;
  TakeText(root, "GateKey", config.GateKey);
  AppendList(root, "GateURLs", config.GateURLs);
  TakeFlag(root, "QaGate", config.QaGate);
  AppendList(root, "DlcURLs", config.DlcURLs);
  TakeText(root, "ActivityURL", config.ActivityURL);
  TakeMinutes(root, "RefreshInterval", config.RefreshInterval);
  TakeMinutes(root, "UpdateInterval", config.UpdateInterval);
  TakeText(root, "TrackURL", config.TrackURL);
  TakeFlag(root, "DisableAutoEnterGame", config.DisableAutoEnterGame);
}
