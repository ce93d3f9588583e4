/*
 * Maps the settings record to a JSON object and back. Writing gives a full object, while reading
 * changes only the fields it can take, so what the caller passes in supplies the value for
 * anything absent or refused.
 */
#include "Launcher/model/launcher_settings.h"

#include "Launcher/model/json_fields.h"
#include "base/strings/string_util.h"

Json::Value SettingsToJson(const LauncherSettings& settings) {
  Json::Value root(Json::objectValue);
  root["autoUpdate"] = settings.autoUpdate;
  root["automaticStart"] = settings.automaticStart;
  root["closeToHide"] = settings.closeToHide;
  root["downloadLimit"] = settings.downloadLimit;
  root["downloadSpeed"] = settings.downloadSpeed;
  root["gamePath"] = WideToUtf8(settings.gamePath);
  root["languageType"] = settings.languageType;
  root["predlcLimit"] = settings.predlcLimit;
  root["predlcSpeed"] = settings.predlcSpeed;
  return root;
}

bool SettingsFromJson(const Json::Value& root, LauncherSettings& settings) {
  if (root.isNull()) return true;
  if (!root.isObject()) return false;
  TakeInt32(root, "languageType", settings.languageType);
  std::string path;
  // The JSON holds UTF-8 and the field is wide, so the text goes through a local first. Without
  // the check, a refused path would overwrite the caller's value with an empty one.
  if (TakeString(root, "gamePath", path)) settings.gamePath = Utf8ToWide(path);
  TakeBool(root, "closeToHide", settings.closeToHide);
  TakeBool(root, "downloadLimit", settings.downloadLimit);
  TakeInt32(root, "downloadSpeed", settings.downloadSpeed);
  TakeBool(root, "predlcLimit", settings.predlcLimit);
  TakeInt32(root, "predlcSpeed", settings.predlcSpeed);
  TakeBool(root, "automaticStart", settings.automaticStart);
  TakeBool(root, "autoUpdate", settings.autoUpdate);
  return true;
}
