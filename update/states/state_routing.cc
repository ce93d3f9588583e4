/*
 * Turns a state's type and generation into one integer and hands each download reply to the
 * current state only if that state yields the same integer. The check recomputes the value from
 * the current state, so no table of open requests is kept.
 */
#include "update/states/state_routing.h"

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "update/download/downloader.h"

namespace {

State* AddressedState(int user) {
  State* current = LauncherModel::Instance().currentState();
  if (!current || RequestUser(*current) != user) return nullptr;
  return current;
}

}  // namespace

int RequestUser(const State& state) {
  // 27 generation bits shifted by four end at bit 30, so the result is never negative: generation
  // 3 with type 5 gives 53.
  const unsigned generation = state.generation & 0x7ffffffu;
  return static_cast<int>((generation << 4) | (static_cast<unsigned>(state.GetType()) & 0xfu));
}

void RouteFileDownloaded(int user, int code, const std::string& path, const std::string& message) {
  if (State* state = AddressedState(user)) state->OnFileDownloaded(code, path, message);
}

void RouteDataReceived(int user, int code, const std::string& url, const char* data, int size,
                       const std::string& error) {
  if (State* state = AddressedState(user)) state->OnDataReceived(code, url, data, size, error);
}

void RouteProbeResult(int user, int code, const std::string& url, bool exists,
                      const std::string& error) {
  if (State* state = AddressedState(user)) state->OnProbeResult(code, url, exists, error);
}

void RouteDownloadSpeed(int user, double bytesPerSecond) {
  State* state = AddressedState(user);
  if (state && state->GetType() == kDownloadFilesState) {
    Downloader::Instance().AddSpeedSample(bytesPerSecond);
  }
}
