// The channel's common configuration: title texts, language-string overrides, the link map and
// the main window's link buttons.
#include <json/value.h>

#include "Launcher/app/resource_package.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/json_util.h"
#include "base/strings/string_util.h"
#include "ui/core/global_manager.h"

namespace {

// The value of |key| for |language|: its member of that code, else of "en", else the value itself
// (a plain value serves every language). false when the configuration has no |key|.
bool PerLanguageValue(const Json::Value& config, const std::string& key,
                      const std::string& language, Json::Value& out) {
  Json::Value value;
  if (!FindJsonKey(config, key, value)) return false;
  Json::Value localised;
  // With members "en" and "ja", the language "ja" takes its own member and "fr" takes "en". An
  // object holding neither code is handed back whole, so callers must check the type they get.
  if (FindJsonKey(value, language, localised) || FindJsonKey(value, "en", localised)) {
    out = localised;
  } else {
    out = value;
  }
  return true;
}

// A string member of |object|; empty when absent or not a string.
std::string StringMember(const Json::Value& object, const char* name) {
  // JsonCpp does not allow looking up a member by name on a string, number or array, so other
  // types are turned away first.
  if (!object.isObject()) return {};
  const Json::Value& member = object[name];
  return member.isString() ? member.asString() : std::string();
}

}  // namespace

bool LauncherModel::LoadCommonConfig() {
  std::string text;
  // The channel's file replaces the general one as a whole; the two are not merged. The general
  // file is tried only when the first cannot be read, not when it fails to parse.
  if (!ui::GlobalManager::ReadResourceFile(L"common_config_CHANNEL_JP.json", text) &&
      !ui::GlobalManager::ReadResourceFile(L"common_config.json", text)) {
    return false;
  }
  Json::Value config;
  std::string errors;
  // Parsing comes before the clearing below, so a broken file leaves the titles and links of the
  // previous load in place.
  if (!ParseJson(text, config, errors) || !config.isObject()) return false;

  titles.clear();
  links.clear();
  // The link buttons are appended further down, so without this a second load would list them
  // twice.
  jumpLinks.clear();
  const std::string& language = settings.languageCode;

  Json::Value overrides;
  if (FindJsonKey(config, "OverwriteStrings", overrides) && overrides.isArray()) {
    for (const Json::Value& pair : overrides) {
      if (!pair.isObject() || !pair["key"].isString() || !pair["value"].isString()) continue;
      SetLanguageStringOverride(Utf8ToWide(pair["key"].asString()),
                                Utf8ToWide(pair["value"].asString()));
    }
  }

  Json::Value value;
  if (PerLanguageValue(config, "Titles", language, value)) {
    for (const char* name : {"title_main", "title_sub"}) {
      if (value.isObject() && value[name].isString()) {
        titles[name] = Utf8ToWide(value[name].asString());
      }
    }
  }
  for (const char* name : {"Privacy", "Service"}) {
    if (PerLanguageValue(config, name, language, value) && value.isString()) {
      links[name] = value.asString();
    }
  }
  if (PerLanguageValue(config, "Forum", language, value) && value.isArray()) {
    for (const Json::Value& entry : value) {
      if (!entry.isObject() || !entry["name"].isString()) continue;
      JumpLink link{StringMember(entry, "NormalImage"), StringMember(entry, "HotImage"),
                    StringMember(entry, "Tooltips"), "Forum_" + entry["name"].asString()};
      // A button needs both images; an entry lacking either gets no button and no link.
      if (link.normalImage.empty() || link.hotImage.empty()) continue;
      // Must precede the move below, which empties link. An entry named "news" is stored under
      // "Forum_news", the key by which its button finds the address.
      links[link.linkName] = StringMember(entry, "url");
      jumpLinks.push_back(std::move(link));
    }
  }
  Json::Value faq;
  if (FindJsonKey(config, "FAQ", faq)) {
    Json::Value image;
    JumpLink link;
    // The FAQ images come from the top level of "FAQ" and serve every language; only the tooltip
    // and the address are chosen per language.
    if (FindJsonKey(faq, "NormalImage", image) && image.isString())
      link.normalImage = image.asString();
    if (FindJsonKey(faq, "HotImage", image) && image.isString()) link.hotImage = image.asString();
    // The result can be ignored because "FAQ" was found above, so value is set. Without language
    // members it is the FAQ object itself, and its own "Tooltips" and "url" are used.
    PerLanguageValue(config, "FAQ", language, value);
    link.tooltips = StringMember(value, "Tooltips");
    link.linkName = "FAQ";
    if (!link.normalImage.empty() && !link.hotImage.empty()) {
      links["FAQ"] = StringMember(value, "url");
      jumpLinks.push_back(std::move(link));
    }
  }
  return true;
}
