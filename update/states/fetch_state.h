#pragma once

#include <string>

#include "Launcher/game/update_state.h"

// A state that asks the content servers for one text and moves on once the reply is in: the
// request goes out from the subclass's OnEnter (Fetch), the reply is handed to TakeReply, and the
// first tick after it calls MoveOn. result is pending from the request until the reply is taken.
// Worker thread: entry, ticks and the routed reply all run there.
class FetchState : public State {
 public:
  void Update() final;
  void OnExit(State* /*next*/) final {}
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) final;

 protected:
  explicit FetchState(UpdateStage stage) : State(stage) {}

  // Asks the resource servers for |path|; the reply reaches only this state.
  void Fetch(const std::string& path);

 private:
  // |code| < 0: the transfer failed (|error| says why); otherwise |body| is the text. True when
  // the reply is taken; false fails the state, with errorCode and the texts saying why.
  virtual bool TakeReply(int code, const std::string& url, const std::string& body,
                         const std::string& error) = 0;
  // Installs the successor; result says how the fetch ended.
  virtual void MoveOn() = 0;
};
