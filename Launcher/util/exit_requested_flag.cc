/*
 * Defines the one shared flag, false from program start.
 */
#include "Launcher/util/exit_requested_flag.h"

std::atomic<bool> ExitRequestedFlag{false};
