// Writes a PNG showing every drawing primitive, for a person to look at after a change:
// nine-grid at 100 % and 150 %, tiling, fades, clips, paths, and plain, outlined and gradient
// text in five scripts.
//
//   qm_render_contact_sheet OUT.png

#include <cairo.h>

#include <cstdio>
#include <memory>

#include "base/strings/dpi_manager.h"
#include "ui/render/auto_clip.h"
#include "ui/render/render_factory.h"

namespace {

using ui::UiRect;

// A 40 × 40 nine-grid source: red corners, green edges, a blue middle with a light grid.
cairo_surface_t* MakeNineGridImage() {
  // Painting order makes the pattern: green covers everything, then red corners and a blue middle
  // go on top, so green remains only on the four edges. The 10 pixel corners match the margins
  // that main passes to DrawImage.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0.7, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.8, 0, 0);
  for (int x : {0, 30})
    for (int y : {0, 30}) cairo_rectangle(cr, x, y, 10, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.8);
  cairo_rectangle(cr, 10, 10, 20, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.6, 0.7, 1);
  // Light lines on only the top and left sides of the middle make each repeat visible when it is
  // tiled.
  cairo_rectangle(cr, 10, 10, 20, 2);
  cairo_rectangle(cr, 10, 10, 2, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

void Label(ui::IRenderContext& rc, int x, int y, const wchar_t* text) {
  // The font is found by its name, so main registers "caption" before the first label.
  rc.DrawText({x, y, x + 300, y + 18}, text, 0xFF202020, L"caption", ui::kDtSingleLine, 255);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the PNG cannot be written, 0 on success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  // Declared before the factory that receives its address, so it is destroyed after the factory
  // and the context.
  ui::BasicRenderResources resources;
  resources.AddFont(L"caption", {"", 13});
  resources.AddFont(L"text", {"", 20});
  resources.AddFont(L"big", {"", 34, true});
  auto factory = ui::CreateRenderFactory(&resources);
  auto rc = factory->CreateRenderContext();
  rc->Resize(1000, 760);
  // An opaque background over the full sheet; everything later is drawn on top of it.
  rc->DrawColor({0, 0, 1000, 760}, 0xFFF4F1EA, 255);
  cairo_surface_t* grid = MakeNineGridImage();

  // Row 1: nine-grid at 100 % and 150 %, tiled middles, fades.
  Label(*rc, 10, 5, L"nine-grid 100 %");
  rc->DrawImage({0, 0, 1000, 760}, grid, {10, 25, 150, 105}, {0, 0, 40, 40}, {10, 10, 10, 10}, 255,
                false, false);
  // The manager is a shared instance, so the setting affects later drawing until it is switched
  // off. The next image has the same 140 × 80 target and margins as the first, which leaves the
  // scale as the only difference.
  ui::DpiManager::Instance().SetScale(150);
  ui::DpiManager::Instance().SetAdaptDpi(true);
  Label(*rc, 170, 5, L"nine-grid 150 %");
  rc->DrawImage({0, 0, 1000, 760}, grid, {170, 25, 310, 105}, {0, 0, 40, 40}, {10, 10, 10, 10}, 255,
                false, false);
  // Only the adaptation is switched off; the scale value stays at 150.
  ui::DpiManager::Instance().SetAdaptDpi(false);
  Label(*rc, 330, 5, L"xtiled + ytiled");
  rc->DrawImage({0, 0, 1000, 760}, grid, {330, 25, 470, 105}, {0, 0, 40, 40}, {10, 10, 10, 10}, 255,
                true, true);
  Label(*rc, 490, 5, L"fades 255 / 160 / 64");
  // Columns start at 490, 540 and 590, each 40 wide with a gap of 10.
  for (int i = 0; i < 3; ++i) {
    static const uint8_t kFades[] = {255, 160, 64};
    // The target is 40 × 40 like the source, and no corner margins are given, so the fade is the
    // only thing that varies.
    rc->DrawImage({0, 0, 1000, 760}, grid, {490 + i * 50, 25, 530 + i * 50, 65}, {0, 0, 40, 40}, {},
                  kFades[i], false, false);
    rc->DrawColor({490 + i * 50, 70, 530 + i * 50, 105}, 0xFFD02020, kFades[i]);
  }

  // Row 2: clips, shapes, paths.
  Label(*rc, 10, 120, L"rect clip ∩ round clip");
  {
    // The fill below is larger than both clips, so what shows is their intersection, about x 50 to
    // 130 and y 150 to 220. Only the top left corner looks round, since the inner clip's other
    // corners lie outside the outer one.
    ui::AutoClip outer(rc.get(), {10, 140, 130, 220});
    ui::AutoClip inner(rc.get(), {50, 150, 170, 240}, 30, 30);
    rc->DrawColor({0, 120, 300, 260}, 0xFF3070D0, 255);
  }
  // Both clips ended with the block, inner first, so this frame around the outer clip's area is
  // drawn unclipped.
  rc->DrawRect({10, 140, 130, 220}, 1, 0xFF000000);
  Label(*rc, 200, 120, L"window origin (-200,-140)");
  // Logical (0, 0) now lands at (200, 140), so the ellipse from x 20 to 120 appears at 220 to 320.
  rc->SetWindowOrg({-200, -140});
  rc->DrawRoundRect({0, 0, 140, 80}, {20, 20}, 2, 0xFF008060);
  // Alpha 0x80 lets the background show through at about half strength.
  rc->FillEllipse({20, 10, 120, 70}, 0x80E09020);
  rc->DrawEllipse({20, 10, 120, 70}, 2, 0xFF804000);
  // Without this reset, everything below would be shifted by the same offset.
  rc->SetWindowOrg({0, 0});
  Label(*rc, 380, 120, L"paths: curve, pie, dashed bezier, even-odd");
  auto path = factory->CreatePath();
  ui::UiPoint pts[] = {{380, 220}, {410, 150}, {440, 210}, {470, 150}, {500, 220}};
  path->AddCurve(pts, 5);
  auto pen = factory->CreatePen(0xFF9020A0, 3);
  rc->DrawPath(*path, *pen);
  auto pie = factory->CreatePath();
  // The arc runs from 30 to 310 degrees, which leaves an 80 degree gap facing right.
  pie->AddPie(520, 150, 70, 70, 30, 280);
  // The temporary brush lives until the end of the statement, long enough for the call.
  rc->FillPath(*pie, *factory->CreateSolidBrush(0xFFE0B000));
  auto dashed = factory->CreatePen(0xFF000000, 2);
  // In Pen_Cairo::Apply this style at width 2 gives runs of 6, 2, 2 and 2.
  dashed->SetDashStyle(ui::kDashDashDot);
  rc->DrawBezier(*dashed, 600, 220, 620, 140, 680, 240, 700, 150);
  // The path keeps its default even-odd rule: points inside the ellipse are enclosed twice, so the
  // square gets a hole 50 pixels across.
  auto holes = factory->CreatePath();
  holes->AddRect({720, 150, 800, 230});
  holes->AddEllipse({735, 165, 785, 215});
  rc->FillPath(*holes, *factory->CreateSolidBrush(0xFF2060A0));

  // Rows 3-4: text in five scripts, aligned, outlined and with gradients.
  const wchar_t* kScripts[] = {L"Quellmarch Launcher", L"ゲームを開始", L"เริ่มเกม",
                               L"ابدأ اللعبة 123", L"게임 시작"};
  Label(*rc, 10, 255, L"plain text: left / centre / right, ellipsis");
  // Boxes are 185 wide at steps of 195, so the fifth ends at 975, inside the 1000 pixel sheet.
  for (int i = 0; i < 5; ++i) {
    UiRect box{10 + i * 195, 275, 195 + i * 195, 305};
    rc->DrawRect(box, 1, 0xFFB0B0B0);
    // The five scripts come out left, centre, right, left, centre.
    int align = i % 3 == 0 ? ui::kDtLeft : (i % 3 == 1 ? ui::kDtCenter : ui::kDtRight);
    rc->DrawText(box, kScripts[i], 0xFF101010, L"text", align | ui::kDtVCenter | ui::kDtSingleLine,
                 255);
  }
  rc->DrawText({10, 310, 150, 335}, L"An ellipsis ends this long line", 0xFF101010, L"text",
               ui::kDtSingleLine | ui::kDtEndEllipsis, 255);
  Label(*rc, 10, 345, L"outline (2 colours, width 4) and gradient fill, spacing 0 and 6");
  // Rows are 50 high at steps of 55, from 365 down to 635. Each holds two drawings of the same
  // text, one in a box from x 10 and one right-aligned in a box from x 500.
  for (int i = 0; i < 5; ++i) {
    auto effect = factory->CreateTextEffect();
    effect->AddOutline(0xFFFFFFFF, 0xFF203060, 4, false);
    effect->SetGradient(0xFFFFD040, 0xFFE04010, 1.0f, 1.0f);
    rc->DrawTextWithEffect({10, 365 + i * 55, 990, 415 + i * 55}, kScripts[i], 0xFF000000, L"big",
                           ui::kDtSingleLine | ui::kDtVCenter, effect.get());
    // A separate effect object keeps the spacing and this outline out of the first drawing; it
    // sets no gradient.
    auto spaced = factory->CreateTextEffect();
    spaced->SetCharSpacing(6);
    spaced->AddOutline(0xFFE0E0FF, 0xFF5050A0, 3, true);
    rc->DrawTextWithEffect({500, 365 + i * 55, 990, 415 + i * 55}, kScripts[i], 0xFF303030, L"big",
                           ui::kDtSingleLine | ui::kDtVCenter | ui::kDtRight, spaced.get());
  }

  // MakeNineGridImage handed its surface to main, and the last drawing with it was in row 1.
  cairo_surface_destroy(grid);
  cairo_status_t status = cairo_surface_write_to_png(rc->GetSurface(), argv[1]);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
