/*
 * Builds the one shared model on first use, thread-safely.
 */
#include "Launcher/model/launcher_model.h"

LauncherModel& LauncherModel::Instance() {
  static LauncherModel model;
  return model;
}

LauncherModel::LauncherModel() = default;
