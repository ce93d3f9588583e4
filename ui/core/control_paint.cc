// How one control paints: directly, through a temporary layer (translucent) or through a kept
// layer ("cache"); the six paint steps; the border geometry; attaching and dropping images.

#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/render/auto_clip.h"

namespace ui {

namespace {

// Paints a control and manages its attached images. PaintComposited is the entry: it rejects
// invisible work, then either draws straight to the target or fills a layer and blends that in.
// Both routes go through Paint, which stores the visible area in paintRect_ for its steps and runs
// them back to front, from background colour to border. The layer is reused while cacheDirty_ is
// false, so a change to a cached control's look shows up after that flag is set.
constexpr int kOpaque = 255;

}  // namespace

// Created on first use and then kept until PaintComposited drops it. Returns null without a render
// factory, in which case a control that needs a layer paints nothing.
IRenderContext* Control::GetLayerContext() {
  if (!layerContext_) {
    IRenderFactory* factory = GlobalManager::GetRenderFactory();
    if (!factory) return nullptr;
    layerContext_ = factory->CreateRenderContext();
  }
  return layerContext_.get();
}

// Callers save the context before this and restore it afterwards; otherwise the clip would also
// cut whatever is painted next.
void Control::ApplyPaintClip(IRenderContext* rc, const UiRect& rect, bool round) const {
  rc->SetClip(rect);
  if (round) rc->SetRoundClip(rect, borderRound_.cx, borderRound_.cy);
}

void Control::PaintComposited(IRenderContext* rc, const UiRect& paintRect) {
  // At alpha 0 the children are skipped along with the control.
  if (alpha_ == 0 || !rc) return;
  const UiRect overlap = paintRect.Intersection(pos_);
  if (overlap.IsEmpty()) return;
  const bool round = borderRound_.cx > 0 || borderRound_.cy > 0;
  const int width = pos_.Width();
  const int height = pos_.Height();

  if (alpha_ < kOpaque || cache_) {
    const bool translucent = alpha_ < kOpaque;
    IRenderContext* layer = GetLayerContext();
    if (!layer) return;
    // A resized layer no longer holds a usable picture, so it is redrawn even if the control
    // itself did not change.
    if (layer->Resize(width, height)) cacheDirty_ = true;
    if (cacheDirty_ || translucent) {
      layer->Clear();
      layer->Save();
      ApplyPaintClip(layer, {0, 0, width, height}, round);
      const bool wasTransparent = rc->IsRenderTransparent();
      rc->SetRenderTransparent(true);
      // Painting uses window coordinates, while the layer starts at 0,0. Shifting the origin by
      // the control's position makes a control at x = 100 land at layer x = 0; the render offset
      // is added to that.
      const UiPoint origin =
          layer->OffsetWindowOrg({renderOffset_.x + pos_.left, renderOffset_.y + pos_.top});
      Paint(layer, pos_);
      // A translucent control fades its children with it; a cached one keeps only its own look.
      if (translucent) PaintChildren(layer, paintRect);
      layer->SetWindowOrg(origin);
      rc->SetRenderTransparent(wasTransparent);
      layer->Restore();
      cacheDirty_ = false;
    }
    // Just the visible part is blended, so the source starts at the same distance into the layer:
    // with the control at 100 and the overlap at 130, reading begins at x = 30.
    rc->AlphaBlend(overlap.left, overlap.top, overlap.Width(), overlap.Height(),
                   layer->GetSurface(), overlap.left - pos_.left, overlap.top - pos_.top,
                   overlap.Width(), overlap.Height(), static_cast<uint8_t>(alpha_));
    if (translucent) {
      // Made again for the next paint: a translucent control repaints completely every time.
      layerContext_.reset();
      cacheDirty_ = true;
    } else {
      // Children of a cached control are not in its layer, so they are painted on top of it every
      // time, even when the layer is reused.
      PaintChildren(rc, paintRect);
    }
    return;
  }

  rc->Save();
  ApplyPaintClip(rc, pos_, round);
  const UiPoint origin = rc->OffsetWindowOrg(renderOffset_);
  Paint(rc, paintRect);
  PaintChildren(rc, paintRect);
  rc->SetWindowOrg(origin);
  rc->Restore();
}

void Control::Paint(IRenderContext* rc, const UiRect& paintRect) {
  // Kept as a member because the paint steps and DrawImage read it. When a layer is filled, the
  // whole control is passed in, so the layer has no unpainted areas to show later.
  paintRect_ = paintRect.Intersection(pos_);
  if (paintRect_.IsEmpty()) return;
  ++paintCount_;
  PaintBackgroundColor(rc);
  PaintBackgroundImage(rc);
  PaintStateColor(rc);
  PaintStateImage(rc);
  PaintText(rc);
  PaintBorder(rc);
}

void Control::PaintBackgroundColor(IRenderContext* rc) {
  if (bkColor_.empty()) return;
  const UiColor color = GlobalManager::GetTextColor(bkColor_);
  // Colour value 0 is treated as nothing to draw, just like an empty name.
  if (color == 0) return;
  // A translucent colour covers the whole control, so a partial repaint blends the same way.
  rc->DrawColor(ColorAlpha(color) == 0xFF ? paintRect_ : pos_, color, kOpaque);
}

void Control::PaintBackgroundImage(IRenderContext* rc) { DrawImage(rc, bkImage_, L"", -1); }

void Control::PaintStateColor(IRenderContext* rc) { colors_.Paint(rc, paintRect_, state_); }

void Control::PaintStateImage(IRenderContext* rc) {
  images_[kStateImageBackground].Paint(rc, state_);
  images_[kStateImageForeground].Paint(rc, state_);
}

void Control::PaintBorder(IRenderContext* rc) {
  if (borderColor_.empty()) return;
  const UiColor color = GlobalManager::GetTextColor(borderColor_);
  if (color == 0) return;
  const UiRect& r = pos_;
  const UiRect& s = borderSides_;
  // One positive side is enough to select per-side drawing; the uniform size and the rounded
  // outline are then not used.
  if (s.left > 0 || s.top > 0 || s.right > 0 || s.bottom > 0) {
    // A 1-pixel line ends one pixel early, as the line drawing it was designed for did.
    if (s.left > 0) {
      const int x = r.left + s.left / 2;
      rc->DrawLine({x, r.top, x, r.bottom - (s.left == 1 ? 1 : 0)}, s.left, color);
    }
    if (s.top > 0) {
      const int y = r.top + s.top / 2;
      rc->DrawLine({r.left, y, r.right - (s.top == 1 ? 1 : 0), y}, s.top, color);
    }
    if (s.right > 0) {
      // Lines are centred on their coordinate and the right edge is exclusive, hence the rounding
      // up. At right = 100 a width of 3 gives x = 98, covering 97 to 99, and a width of 1 gives x
      // = 99. The bottom edge works the same way.
      const int x = r.right - (s.right + 1) / 2;
      rc->DrawLine({x, r.top, x, r.bottom - (s.right == 1 ? 1 : 0)}, s.right, color);
    }
    if (s.bottom > 0) {
      const int y = r.bottom - (s.bottom + 1) / 2;
      rc->DrawLine({r.left, y, r.right - (s.bottom == 1 ? 1 : 0), y}, s.bottom, color);
    }
    return;
  }
  if (borderSize_ <= 0) return;
  const int half = borderSize_ / 2;
  const int odd = borderSize_ % 2;
  // Insets the outline by half the pen so the border stays inside the control. For a size of 3 on
  // 0 to 100 it runs from 1 to 98; the odd pixel comes off the right and bottom, whose edges are
  // exclusive.
  const UiRect outline{r.left + half, r.top + half, r.right - half - odd, r.bottom - half - odd};
  if (borderRound_.cx > 0 || borderRound_.cy > 0) {
    rc->DrawRoundRect(outline, borderRound_, borderSize_, color);
  } else {
    rc->DrawRect(outline, borderSize_, color);
  }
}

void Control::LoadImages() {
  if (bkImage_.spec.file.empty()) return;
  const std::wstring path = ResolveImagePath(bkImage_.spec.file);
  // Compares cache keys because the same description can resolve to a different file, for instance
  // after a language change. If the lookup finds nothing, the present image stays attached.
  if (bkImage_.image && bkImage_.image->path == GlobalManager::imageCache().KeyOf(path)) return;
  if (std::shared_ptr<ImageInfo> image = GlobalManager::FindImage(path)) bkImage_.image = image;
}

// Releases the background image alone; ClearImages also covers the state images.
void Control::UnloadImages() { bkImage_.ClearCache(); }

void Control::ClearImages() {
  for (StateImageType type : {kStateImageBackground, kStateImageForeground,
                              kStateImageSelectedBackground, kStateImageSelectedForeground}) {
    images_[type].ClearCache();
  }
  bkImage_.ClearCache();
}

}  // namespace ui
