/*
 * Supplies the built-in addresses that the struct's default member initialisers call, so each
 * address field starts with its shipped value and a caller overrides it by plain assignment.
 */
#include "update/download/downloader_config.h"

std::vector<std::string> DownloaderConfig::DefaultGateServers() {
  return {"https://gate-jp.quellmarch-game.example/", "https://gate-jp.quellmarch-game.example/",
          "https://gate-global.quellmarch-game.example/"};
}

std::string DownloaderConfig::DefaultTrackingUrl() {
  return "https://track.quellmarch-game.example/track/json_track?token=5f1c0a9e3b7d42c8a6e0f913";
}

std::string DownloaderConfig::DefaultAttributionUrl() {
  return "https://callback.quellmarch-game.example/v1/adjust";
}
