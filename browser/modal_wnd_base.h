#pragma once

// A dialog that runs its own modal loop, blocking the thread it runs on until it ends.
class ModalWndBase {
 public:
  virtual ~ModalWndBase() = default;
  // Runs the dialog to its end on the calling thread.
  virtual void RunModal() = 0;
  // Asks a running dialog to end soon (the program is exiting); called from another thread.
  // The dialog's RunModal returns as soon as it can.
  virtual void Cancel() = 0;
};
