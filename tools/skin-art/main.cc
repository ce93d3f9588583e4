// skin-art: draws every image of the launcher's own skin through the render layer and writes
// them as PNGs below a theme folder, so the package carries artwork of ours and the source tree
// carries no binary image. The build runs it before it packs resources.zip.
//
//   qm-skin-art THEME_DIR      (for example build/package/resources/themes/default)
//
// Images are drawn four times larger and scaled down, which gives smooth edges to shapes whose
// path points are whole pixels. The palette is the skin's (see global.xml): a dark window, one
// accent colour for the main action, progress and selection.
// Exit status 0 when every image was written, 1 otherwise, 2 on bad usage.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"
#include "ui/render/render_resources.h"

namespace {

using ui::UiColor;

// The palette of global.xml, as ARGB.
constexpr UiColor kWindow = 0xFF14171C;
constexpr UiColor kWindowLow = 0xFF0F1115;
constexpr UiColor kPanel = 0xF01E232B;
constexpr UiColor kDialog = 0xFF1A1E25;
constexpr UiColor kBorder = 0xFF2C333D;
constexpr UiColor kBorderLight = 0xFF3A424E;
constexpr UiColor kText = 0xFFE8ECF1;
constexpr UiColor kTextSecondary = 0xFF9AA4B2;
constexpr UiColor kAccent = 0xFFE8A33D;
constexpr UiColor kAccentHot = 0xFFF0B65C;
constexpr UiColor kAccentPushed = 0xFFC9882A;
constexpr UiColor kRed = 0xFFE5484D;
constexpr UiColor kPlain = 0xFF2C333D;
constexpr UiColor kPlainHot = 0xFF363E4A;
constexpr UiColor kPlainPushed = 0xFF242A32;

// Disabled controls are drawn at 40 % opacity.
constexpr int kDisabledPercent = 40;
// Drawing happens at this multiple of the image size, then scales down.
constexpr int kSuper = 4;
// The window shadow: the root sits this far inside the window (the framework's default), the
// image's corners are 30 wide (the skin's "corner").
constexpr int kShadowInset = 14;
constexpr int kShadowImage = 80;

UiColor WithAlpha(UiColor color, int percent) {
  const int alpha = static_cast<int>((color >> 24) * percent / 100);
  return (color & 0x00FFFFFF) | (static_cast<UiColor>(alpha) << 24);
}

UiColor Mix(UiColor a, UiColor b, double t) {
  auto channel = [&](int shift) {
    const double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    return static_cast<UiColor>(std::lround(x)) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

// One image being drawn: a large canvas in image pixels (all coordinates are image pixels,
// fractions allowed), written scaled down.
class Canvas {
 public:
  Canvas(ui::IRenderFactory* factory, int width, int height)
      : factory_(factory), width_(width), height_(height), big_(factory->CreateRenderContext()) {
    big_->Resize(width * kSuper, height * kSuper);
    big_->Clear();
  }

  static int S(double v) { return static_cast<int>(std::lround(v * kSuper)); }

  void Fill(double l, double t, double r, double b, UiColor color) {
    big_->DrawColor({S(l), S(t), S(r), S(b)}, color, 255);
  }

  std::unique_ptr<ui::IPath> RoundRectPath(double l, double t, double r, double b, double radius) {
    auto path = factory_->CreatePath();
    const int d = S(radius * 2);
    if (d <= 0) {
      path->AddRectLTRB(S(l), S(t), S(r), S(b));
      return path;
    }
    path->StartFigure();
    path->AddArc(S(l), S(t), d, d, 180, 90);
    path->AddArc(S(r) - d, S(t), d, d, 270, 90);
    path->AddArc(S(r) - d, S(b) - d, d, d, 0, 90);
    path->AddArc(S(l), S(b) - d, d, d, 90, 90);
    path->CloseFigure();
    return path;
  }

  void RoundRect(double l, double t, double r, double b, double radius, UiColor color) {
    auto path = RoundRectPath(l, t, r, b, radius);
    big_->FillPath(*path, *factory_->CreateSolidBrush(color));
  }

  // A filled rounded rectangle with a border of |width| inside its edge.
  void Framed(double l, double t, double r, double b, double radius, double width, UiColor border,
              UiColor fill) {
    RoundRect(l, t, r, b, radius, border);
    RoundRect(l + width, t + width, r - width, b - width, std::max(0.0, radius - width), fill);
  }

  void Circle(double cx, double cy, double radius, UiColor color) {
    big_->FillEllipse({S(cx - radius), S(cy - radius), S(cx + radius), S(cy + radius)}, color);
  }

  void Ring(double cx, double cy, double radius, double width, UiColor color) {
    auto path = factory_->CreatePath();
    path->AddEllipseLTRB(S(cx - radius), S(cy - radius), S(cx + radius), S(cy + radius));
    big_->DrawPath(*path, *Pen(color, width));
  }

  void Line(double x1, double y1, double x2, double y2, double width, UiColor color) {
    big_->DrawPenLine(*Pen(color, width), S(x1), S(y1), S(x2), S(y2));
  }

  void Polyline(const std::vector<std::pair<double, double>>& points, double width, UiColor color,
                bool closed = false) {
    auto path = factory_->CreatePath();
    std::vector<ui::UiPoint> p = Points(points);
    path->AddLines(p.data(), static_cast<int>(p.size()));
    if (closed) path->CloseFigure();
    big_->DrawPath(*path, *Pen(color, width));
  }

  void Polygon(const std::vector<std::pair<double, double>>& points, UiColor color) {
    auto path = factory_->CreatePath();
    std::vector<ui::UiPoint> p = Points(points);
    path->AddPolygon(p.data(), static_cast<int>(p.size()));
    big_->FillPath(*path, *factory_->CreateSolidBrush(color));
  }

  void Arc(double cx, double cy, double radius, float start, float sweep, double width,
           UiColor color) {
    auto path = factory_->CreatePath();
    path->AddArc(S(cx - radius), S(cy - radius), S(radius * 2), S(radius * 2), start, sweep);
    big_->DrawPath(*path, *Pen(color, width));
  }

  bool Write(const std::string& file) {
    auto small = factory_->CreateRenderContext();
    small->Resize(width_, height_);
    small->Clear();
    small->AlphaBlend(0, 0, width_, height_, big_->GetSurface(), 0, 0, width_ * kSuper,
                      height_ * kSuper, 255);
    return ui::WritePng(*small, file);
  }

 private:
  std::unique_ptr<ui::IPen> Pen(UiColor color, double width) {
    auto pen = factory_->CreatePen(color, std::max(1, S(width)));
    pen->SetStartCap(ui::kCapRound);
    pen->SetEndCap(ui::kCapRound);
    pen->SetLineJoin(ui::kJoinRound);
    return pen;
  }

  static std::vector<ui::UiPoint> Points(const std::vector<std::pair<double, double>>& points) {
    std::vector<ui::UiPoint> p;
    p.reserve(points.size());
    for (const auto& [x, y] : points) p.push_back({S(x), S(y)});
    return p;
  }

  ui::IRenderFactory* factory_;
  int width_;
  int height_;
  std::unique_ptr<ui::IRenderContext> big_;
};

struct Image {
  std::string path;  // below the theme folder
  int width;
  int height;
  std::function<void(Canvas&)> draw;
};

// --- the drawings ---

void Shadow(Canvas& c) {
  // Layers of low alpha, each a little further out: dense at the root's edge, nothing at the
  // window's edge.
  const double inset = kShadowInset;
  const double size = kShadowImage;
  for (int i = kShadowInset; i >= 1; --i) {
    const double grow = i;
    const int alpha = static_cast<int>(7 + 2 * (kShadowInset - i) / 3);
    c.RoundRect(inset - grow, inset - grow + 2, size - inset + grow, size - inset + grow + 1,
                6 + grow, static_cast<UiColor>(alpha) << 24);
  }
}

void Button(Canvas& c, int w, int h, double radius, UiColor fill, UiColor border) {
  if (border != fill) {
    c.Framed(0, 0, w, h, radius, 1, border, fill);
  } else {
    c.RoundRect(0, 0, w, h, radius, fill);
  }
}

// Caption glyphs on 30 x 30 buttons: settings gear, minimise bar, close cross.
void CaptionBack(Canvas& c, UiColor back) {
  if (back >> 24) c.RoundRect(3, 3, 27, 27, 4, back);
}

void Gear(Canvas& c, UiColor color) {
  const double cx = 15;
  const double cy = 15;
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    c.Line(cx + 5.2 * std::cos(a), cy + 5.2 * std::sin(a), cx + 7.6 * std::cos(a),
           cy + 7.6 * std::sin(a), 2.4, color);
  }
  c.Ring(cx, cy, 5, 1.6, color);
  c.Ring(cx, cy, 2, 1.4, color);
}

void Cross(Canvas& c, double cx, double cy, double half, double width, UiColor color) {
  c.Line(cx - half, cy - half, cx + half, cy + half, width, color);
  c.Line(cx - half, cy + half, cx + half, cy - half, width, color);
}

// Link icons: 40 x 40 rounded tiles with a glyph.
void LinkTile(Canvas& c, bool hot) {
  c.Framed(2, 2, 38, 38, 8, 1, hot ? kAccent : kBorderLight, hot ? 0xF0262C36 : kPanel);
}

void Question(Canvas& c, UiColor color) {
  c.Arc(20, 16, 5.5, 200, 250, 2.4, color);
  c.Line(20, 21.5, 20, 24, 2.4, color);
  c.Circle(20, 28.5, 1.6, color);
}

void News(Canvas& c, UiColor color) {
  c.Polyline({{12, 11}, {28, 11}, {28, 29}, {12, 29}}, 1.8, color, true);
  c.Fill(15, 15, 25, 18, color);
  c.Line(15, 21.5, 25, 21.5, 1.4, color);
  c.Line(15, 25, 22, 25, 1.4, color);
}

void People(Canvas& c, UiColor color, UiColor back) {
  c.Circle(16, 16, 3.6, color);
  c.Arc(16, 28, 7, 180, 180, 2.2, color);
  c.Circle(25, 15, 3.2, color);
  c.Arc(25, 27, 6, 200, 160, 2.0, color);
  (void)back;
}

// The launcher's mark: an accent ring with a tail (a "Q"), on a dark rounded tile.
void AppIcon(Canvas& c, int size) {
  const double s = size / 64.0;
  c.Framed(2 * s, 2 * s, 62 * s, 62 * s, 14 * s, 1.5 * s, kAccentPushed, 0xFF1B1F26);
  c.Ring(31 * s, 30 * s, 15 * s, 6 * s, kAccent);
  c.Line(38 * s, 38 * s, 48 * s, 50 * s, 6.5 * s, kAccent);
  // Three peaks inside the ring: the march.
  c.Polygon(
      {{21 * s, 36 * s}, {27 * s, 25 * s}, {31 * s, 31 * s}, {35 * s, 23 * s}, {41 * s, 36 * s}},
      kAccentHot);
}

void Radio(Canvas& c, bool selected, bool hot) {
  if (selected) {
    c.Circle(9, 9, 8, hot ? kAccentHot : kAccent);
    c.Circle(9, 9, 3.2, kWindow);
  } else {
    c.Circle(9, 9, 8, hot ? kTextSecondary : 0xFF6B7482);
    c.Circle(9, 9, 6.6, hot ? 0xFF262C36 : kWindow);
  }
}

void Check(Canvas& c, bool selected, bool hot) {
  if (selected) {
    c.RoundRect(1, 1, 17, 17, 4, hot ? kAccentHot : kAccent);
    c.Polyline({{5, 9.2}, {8, 12.2}, {13.2, 6}}, 2.2, kWindow);
  } else {
    c.Framed(1, 1, 17, 17, 4, 1.4, hot ? kTextSecondary : 0xFF6B7482, hot ? 0xFF262C36 : kWindow);
  }
}

void Pause(Canvas& c, bool hot) {
  c.Circle(14, 14, 13, hot ? kPlainHot : kPlain);
  c.RoundRect(10, 8.5, 12.8, 19.5, 1, hot ? kText : kTextSecondary);
  c.RoundRect(15.2, 8.5, 18, 19.5, 1, hot ? kText : kTextSecondary);
}

void Play(Canvas& c, bool hot) {
  c.Circle(14, 14, 13, hot ? kAccentHot : kAccent);
  c.Polygon({{11, 8.5}, {20, 14}, {11, 19.5}}, kWindow);
}

// The drop-down box's mark: a chevron pointing down.
void Chevron(Canvas& c, UiColor color) { c.Polyline({{2.5, 4.5}, {6, 8}, {9.5, 4.5}}, 1.6, color); }

void Folder(Canvas& c, UiColor color) {
  c.Polygon({{2, 4}, {7, 4}, {9, 6}, {18, 6}, {18, 16}, {2, 16}}, color);
  c.Fill(2, 8, 18, 9, kWindow);
}

// The window's background art: a dark gradient, a warm glow where the title sits, and low
// ridges of a far landscape along the lower band.
void Background(Canvas& c) {
  const int w = 1340;
  const int h = 750;
  for (int y = 0; y < h; y += 2) c.Fill(0, y, w, y + 2, Mix(kWindow, kWindowLow, double(y) / h));
  // Opaque discs, each a shade warmer than the one around it: a soft glow without the colour
  // error of very faint translucent fills.
  constexpr int kGlowRings = 48;
  constexpr double kGlowStrength = 0.10;
  for (int i = kGlowRings; i >= 1; --i) {
    const double t = kGlowStrength * (1 - double(i) / kGlowRings);
    c.Circle(280, 120, 9.0 * i, Mix(Mix(kWindow, kWindowLow, 120.0 / h), kAccent, t * t * 10));
  }
  auto ridge = [&](double base, double amp, double phase, UiColor color) {
    std::vector<std::pair<double, double>> points{{0, h}};
    for (int x = 0; x <= w; x += 20) {
      const double y =
          base -
          amp * (0.6 * std::sin(x / 170.0 + phase) + 0.4 * std::sin(x / 61.0 + phase * 2.3)) -
          amp * 0.5 * std::fabs(std::sin(x / 310.0 + phase));
      points.emplace_back(x, y);
    }
    points.emplace_back(w, h);
    c.Polygon(points, color);
  };
  ridge(470, 60, 0.4, 0xFF171B21);
  ridge(540, 48, 2.1, 0xFF1A1F26);
  ridge(600, 36, 4.0, 0xFF1D222A);
  // A thin accent horizon under the title block.
  c.Fill(40, 138, 112, 141, kAccent);
}

std::vector<Image> Images() {
  std::vector<Image> images;
  auto add = [&](std::string path, int w, int h, std::function<void(Canvas&)> draw) {
    images.push_back({std::move(path), w, h, std::move(draw)});
  };
  add("public/bk_shadow.png", kShadowImage, kShadowImage, Shadow);
  add("main/bk.png", 1340, 750, Background);
  add("public/panel.png", 24, 24, [](Canvas& c) { c.Framed(0, 0, 24, 24, 6, 1, kBorder, kPanel); });
  add("public/dialog.png", 24, 24,
      [](Canvas& c) { c.Framed(0, 0, 24, 24, 6, 1, kBorderLight, kDialog); });
  add("public/field.png", 16, 16,
      [](Canvas& c) { c.Framed(0, 0, 16, 16, 4, 1, kBorder, kWindow); });
  add("public/field_focus.png", 16, 16,
      [](Canvas& c) { c.Framed(0, 0, 16, 16, 4, 1, kAccent, kWindow); });

  struct Look {
    const char* name;
    UiColor fill;
    UiColor border;
  };
  const Look accent[] = {
      {"normal", kAccent, kAccent},
      {"hot", kAccentHot, kAccentHot},
      {"pushed", kAccentPushed, kAccentPushed},
      {"disabled", WithAlpha(kAccent, kDisabledPercent), WithAlpha(kAccent, kDisabledPercent)}};
  const Look plain[] = {
      {"normal", kPlain, kBorderLight},
      {"hot", kPlainHot, 0xFF48515E},
      {"pushed", kPlainPushed, kBorderLight},
      {"disabled", WithAlpha(kPlain, kDisabledPercent), WithAlpha(kBorderLight, kDisabledPercent)}};
  for (const Look& look : accent) {
    add(std::string("public/btn_accent_") + look.name + ".png", 16, 16,
        [look](Canvas& c) { Button(c, 16, 16, 4, look.fill, look.border); });
  }
  for (const Look& look : plain) {
    add(std::string("public/btn_plain_") + look.name + ".png", 16, 16,
        [look](Canvas& c) { Button(c, 16, 16, 4, look.fill, look.border); });
  }
  // Caption buttons.
  const struct {
    const char* state;
    UiColor back;
    UiColor glyph;
    UiColor closeBack;
  } caption[] = {{"normal", 0, kTextSecondary, 0},
                 {"hot", 0x1AFFFFFF, kText, kRed},
                 {"pushed", 0x10FFFFFF, kText, 0xFFC63C41}};
  for (const auto& s : caption) {
    add(std::string("public/caption/settings_") + s.state + ".png", 30, 30, [s](Canvas& c) {
      CaptionBack(c, s.back);
      Gear(c, s.glyph);
    });
    add(std::string("public/caption/min_") + s.state + ".png", 30, 30, [s](Canvas& c) {
      CaptionBack(c, s.back);
      c.Line(10, 15.5, 20, 15.5, 1.6, s.glyph);
    });
    add(std::string("public/caption/close_") + s.state + ".png", 30, 30, [s](Canvas& c) {
      CaptionBack(c, s.closeBack);
      Cross(c, 15, 15, 4.6, 1.6, s.closeBack ? kText : s.glyph);
    });
  }
  // Progress: a rounded 6-pixel track and its fill.
  add("public/progress_track.png", 12, 6, [](Canvas& c) { c.RoundRect(0, 0, 12, 6, 3, kBorder); });
  add("public/progress_fill.png", 12, 6, [](Canvas& c) { c.RoundRect(0, 0, 12, 6, 3, kAccent); });
  add("public/progress_fill_paused.png", 12, 6,
      [](Canvas& c) { c.RoundRect(0, 0, 12, 6, 3, kTextSecondary); });
  // Options and check boxes.
  for (bool selected : {false, true}) {
    for (bool hot : {false, true}) {
      const std::string suffix = std::string(selected ? "_selected" : "") + (hot ? "_hot" : "");
      add("public/radio" + suffix + ".png", 18, 18,
          [selected, hot](Canvas& c) { Radio(c, selected, hot); });
      add("public/check" + suffix + ".png", 18, 18,
          [selected, hot](Canvas& c) { Check(c, selected, hot); });
    }
  }
  // Pause and continue of a running download.
  add("public/ctrl/pause.png", 28, 28, [](Canvas& c) { Pause(c, false); });
  add("public/ctrl/pause_hot.png", 28, 28, [](Canvas& c) { Pause(c, true); });
  add("public/ctrl/continue.png", 28, 28, [](Canvas& c) { Play(c, false); });
  add("public/ctrl/continue_hot.png", 28, 28, [](Canvas& c) { Play(c, true); });
  add("public/folder.png", 20, 20, [](Canvas& c) { Folder(c, kTextSecondary); });
  add("public/chevron_down.png", 12, 12, [](Canvas& c) { Chevron(c, kTextSecondary); });
  // Scroll bar thumbs: 6 wide, 10 when hovered.
  add("public/scroll_thumb.png", 6, 24, [](Canvas& c) { c.RoundRect(0, 0, 6, 24, 3, 0xFF48515E); });
  add("public/scroll_thumb_hot.png", 10, 24,
      [](Canvas& c) { c.RoundRect(0, 0, 10, 24, 5, 0xFF6B7482); });
  // The accent underline of a selected tab and a dot of a page indicator.
  add("public/tab_line.png", 8, 3, [](Canvas& c) { c.RoundRect(0, 0, 8, 3, 1.5, kAccent); });
  add("public/dot.png", 10, 10, [](Canvas& c) { c.Circle(5, 5, 4, 0xFF48515E); });
  add("public/dot_selected.png", 10, 10, [](Canvas& c) { c.Circle(5, 5, 4, kAccent); });
  // Community links.
  for (bool hot : {false, true}) {
    const std::string suffix = hot ? "_hot" : "";
    const UiColor glyph = hot ? kAccent : kTextSecondary;
    add("main/link/faq" + suffix + ".png", 40, 40, [hot, glyph](Canvas& c) {
      LinkTile(c, hot);
      Question(c, glyph);
    });
    add("main/link/news" + suffix + ".png", 40, 40, [hot, glyph](Canvas& c) {
      LinkTile(c, hot);
      News(c, glyph);
    });
    add("main/link/community" + suffix + ".png", 40, 40, [hot, glyph](Canvas& c) {
      LinkTile(c, hot);
      People(c, glyph, kPanel);
    });
  }
  for (int size : {16, 32, 48, 64, 128, 256}) {
    add("public/icon/launcher_" + std::to_string(size) + ".png", size, size,
        [size](Canvas& c) { AppIcon(c, size); });
  }
  return images;
}

bool MakeDirs(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string dir = file.substr(0, slash);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s THEME_DIR\n", argv[0]);
    return 2;
  }
  const std::string theme = argv[1];
  ui::BasicRenderResources resources;
  auto factory = ui::CreateRenderFactory(&resources);
  int failed = 0;
  for (const Image& image : Images()) {
    const std::string file = theme + "/" + image.path;
    Canvas canvas(factory.get(), image.width, image.height);
    image.draw(canvas);
    if (!MakeDirs(file) || !canvas.Write(file)) {
      std::fprintf(stderr, "qm-skin-art: cannot write %s\n", file.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
