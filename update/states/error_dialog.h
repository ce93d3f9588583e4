#pragma once

#include <functional>
#include <string>

class State;

// The detail line of the error dialog: "<code>\n<message>(<detail>)"; without a code the message
// alone, without a detail no parentheses.
std::wstring ErrorDetailText(int code, const std::string& message, const std::string& detail);

// Shows |state|'s error in the retry dialog (on the UI thread) and marks the error as shown.
// |onResult| runs on the UI thread with true for the second button.
void ShowErrorDialog(const State& state, const std::wstring& button1Id,
                     const std::wstring& button2Id, std::function<void(bool)> onResult);
