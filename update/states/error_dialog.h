#pragma once

#include <functional>
#include <string>

class State;

// The detail line of the error dialog: "<code>\n<message>(<detail>)"; without a code the message
// alone, without a detail no parentheses.
std::wstring ErrorDetailText(int code, const std::string& message, const std::string& detail);

// Where a shown error is reported: the "exception" launcher event, sent at once. Analytics sits
// above this machine, so the application installs the reporter at start-up, before either thread
// runs; without one (the machine's own tests) nothing is reported.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // Worker: |detail| is the dialog's detail line in UTF-8.
  virtual void ReportShownError(const std::string& detail) = 0;
};
void SetErrorReporter(ErrorReporter* reporter);

// Shows |state|'s error in the retry dialog (on the UI thread) and marks the error as shown.
// |onResult| runs on the UI thread with true for the second button.
void ShowErrorDialog(const State& state, const std::wstring& button1Id,
                     const std::wstring& button2Id, std::function<void(bool)> onResult);
