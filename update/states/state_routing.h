#pragma once

#include <string>

class State;

// The user value a state gives the download manager with each request: its type in the low four
// bits and its generation above them. A reply is delivered only to the very state that asked, so
// a late reply for a replaced state never reaches a newer one of the same type (in either stage).
int RequestUser(const State& state);

// The download manager's callbacks for the current state. Each drops the call unless the current
// state is the one named by |user|. Worker thread.
void RouteFileDownloaded(int user, int code, const std::string& path, const std::string& message);
void RouteDataReceived(int user, int code, const std::string& url, const char* data, int size,
                       const std::string& error);
void RouteProbeResult(int user, int code, const std::string& url, bool exists,
                      const std::string& error);
// Speed samples count only while the download state that asked is current.
void RouteDownloadSpeed(int user, double bytesPerSecond);
