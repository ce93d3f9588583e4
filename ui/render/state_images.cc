/*
 * Chooses which image or colour stands for a control's state and has it drawn. Images go through
 * the owner's DrawImage, colours straight to the render context. While the owner fades its hot
 * look, Normal and Hot share one path in which the hot alpha sets the mix; otherwise missing
 * entries fall back to another state.
 */
#include "ui/render/state_images.h"

namespace ui {

bool StateImageSet::Paint(IRenderContext* rc, ControlState state, const std::wstring& extra) {
  if (!owner_) return false;
  if (owner_->HasFadeHot() && (state == kControlStateNormal || state == kControlStateHot)) {
    const double h = owner_->GetHotAlpha();
    ControlImage& normal = images_[kControlStateNormal];
    ControlImage& hot = images_[kControlStateHot];
    if (!normal.spec.file.empty() && normal.spec.file == hot.spec.file &&
        normal.spec.source == hot.spec.source) {
      // A weighted mean of the two fades: with fades 100 and 200 and a hot alpha of 51, 80 + 40
      // gives 120.
      int fade = static_cast<int>((1 - h / 255) * normal.spec.fade + hot.spec.fade * h / 255);
      return owner_->DrawImage(rc, hot, extra, fade);
    }
    owner_->DrawImage(rc, normal, extra, -1);
    return owner_->DrawImage(rc, hot, extra, static_cast<int>(hot.spec.fade * h / 255));
  }
  int fade_override = -1;
  // This check must precede the next one, so that Pushed can fall through Hot to Normal, which
  // then takes back the opaque override.
  if (state == kControlStatePushed && !HasImage(kControlStatePushed)) {
    state = kControlStateHot;
    fade_override = 255;  // a pushed look borrowed from Hot shows it opaque
  }
  if ((state == kControlStateHot || state == kControlStateDisabled) && !HasImage(state)) {
    state = kControlStateNormal;
    fade_override = -1;
  }
  if (!HasImage(state)) return false;
  return owner_->DrawImage(rc, images_[state], extra, fade_override);
}

void StateImageSet::ClearCache() {
  for (auto& entry : images_) entry.second.ClearCache();
}

void StateImageTable::SetOwner(IStateImageOwner* owner) {
  for (int type = kStateImageBackground; type <= kStateImageSelectedForeground; ++type)
    sets_[static_cast<StateImageType>(type)].SetOwner(owner);
}

void StateImageTable::SetImageString(StateImageType type, ControlState state,
                                     const std::wstring& text) {
  ControlImage& image = sets_[type][state];
  image.ClearCache();
  image.spec.Reset();
  image.spec.text = text;
  // Seeds the file with the whole text, so a bare name survives Parse; a file attribute replaces
  // it.
  image.spec.file = text;
  image.spec.Parse(text);
}

ControlImage* StateImageTable::FirstAvailableImage(StateImageType type) {
  auto it = sets_.find(type);
  if (it == sets_.end()) return nullptr;
  for (int state = kControlStateNormal; state <= kControlStateDisabled; ++state) {
    // Indexing adds a blank entry for an unset state, which the empty file name then rules out.
    ControlImage& image = it->second[static_cast<ControlState>(state)];
    if (!image.spec.file.empty()) return &image;
  }
  return nullptr;
}

void StateColorSet::Paint(IRenderContext* rc, const UiRect& rect, ControlState state) {
  if (!rc) return;
  if (owner_ && owner_->HasFadeHot() &&
      (state == kControlStateNormal || state == kControlStateHot) &&
      !colors_[kControlStateHot].empty()) {
    // Normal goes down at full strength first; the hot colour is laid over it.
    rc->DrawNamedColor(rect, colors_[kControlStateNormal], 255);
    int hot_alpha = owner_->GetHotAlpha();
    if (hot_alpha >= 1)
      rc->DrawNamedColor(rect, colors_[kControlStateHot],
                         static_cast<uint8_t>(hot_alpha > 255 ? 255 : hot_alpha));
    return;
  }
  if (state == kControlStatePushed && colors_[kControlStatePushed].empty())
    state = kControlStateHot;
  if ((state == kControlStateHot || state == kControlStateDisabled) && colors_[state].empty())
    state = kControlStateNormal;
  rc->DrawNamedColor(rect, colors_[state], 255);
}

}  // namespace ui
