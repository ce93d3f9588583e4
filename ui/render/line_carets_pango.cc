#include "ui/render/line_carets_pango.h"

#include <pango/pango.h>

#include <algorithm>

namespace ui {

namespace {

// A cluster of a run's glyphs: its first code point (from the item's start) and the x, from the
// run's left end, of the edge it starts at (its left edge left to right, its right edge right to
// left).
struct Cluster {
  size_t from;
  int start_x;
};

}  // namespace

LineCarets MeasureLineCarets(PangoLayout* layout, PangoLayoutLine* line,
                             const std::vector<int>& offsets, const PangoLogAttr* attrs,
                             size_t first, size_t count) {
  LineCarets carets;
  carets.lead.assign(count, 0);
  carets.trail.assign(count, 0);
  carets.level.assign(count, 0);
  carets.own_lead.assign(count, 0);
  carets.own_trail.assign(count, 0);
  const char* text = pango_layout_get_text(layout);
  const size_t text_chars = offsets.empty() ? 0 : offsets.size() - 1;
  const auto index_of = [&offsets](int byte) {
    return static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                               offsets.begin());
  };
  std::vector<Cluster> clusters;
  int run_x = 0;
  for (GSList* node = line ? line->runs : nullptr; node; node = node->next) {
    auto* run = static_cast<PangoGlyphItem*>(node->data);
    PangoGlyphString* glyphs = run->glyphs;
    const bool rtl = run->item->analysis.level % 2 != 0;
    const size_t item_first = index_of(run->item->offset);
    const auto item_chars = static_cast<size_t>(run->item->num_chars);
    int width = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) width += glyphs->glyphs[i].geometry.width;
    // Clusters in text order: the glyphs in order left to right, from the end right to left.
    clusters.clear();
    int x = rtl ? width : 0;
    int last = -1;
    for (int k = 0; k < glyphs->num_glyphs; ++k) {
      const int i = rtl ? glyphs->num_glyphs - 1 - k : k;
      if (glyphs->log_clusters[i] != last) {
        last = glyphs->log_clusters[i];
        clusters.push_back({index_of(run->item->offset + last) - item_first, x});
      }
      x += rtl ? -glyphs->glyphs[i].geometry.width : glyphs->glyphs[i].geometry.width;
    }
    // The edge of code point `at` of the text (moved to where Pango measures a caret) in this
    // run: a cluster's width is shared among its cursor positions, or set by the font's ligature
    // carets, which only Pango reads.
    const auto edge = [&](size_t original, size_t at, bool trailing) {
      if (at < item_first || at >= item_first + item_chars || clusters.empty() ||
          clusters.front().from != 0) {
        int pango_x = 0;
        pango_layout_line_index_to_x(line, offsets[original], trailing ? TRUE : FALSE, &pango_x);
        return pango_x;
      }
      const size_t in = at - item_first;
      const size_t k = static_cast<size_t>(
          std::upper_bound(clusters.begin(), clusters.end(), in,
                           [](size_t value, const Cluster& c) { return value < c.from; }) -
          clusters.begin() - 1);
      const size_t from = clusters[k].from;
      const size_t to = k + 1 < clusters.size() ? clusters[k + 1].from : item_chars;
      const int start_x = clusters[k].start_x;
      const int end_x = k + 1 < clusters.size() ? clusters[k + 1].start_x : (rtl ? 0 : width);
      int positions = 0;
      int before = 0;
      for (size_t q = from; q < to; ++q) {
        if (!attrs[item_first + q].is_cursor_position) continue;
        ++positions;
        if (q < in) ++before;
      }
      if (trailing) ++before;
      before = std::min(before, positions);
      if (positions == 0) return run_x + start_x;
      if (positions > 1 && before > 0 && before < positions) {
        int pango_x = 0;
        pango_glyph_string_index_to_x_full(
            glyphs, const_cast<char*>(text) + run->item->offset, run->item->length,
            &run->item->analysis, const_cast<PangoLogAttr*>(attrs) + item_first,
            offsets[at] - run->item->offset, trailing ? TRUE : FALSE, &pango_x);
        return run_x + pango_x;
      }
      return run_x + ((positions - before) * start_x + before * end_x) / positions;
    };
    for (size_t j = item_first; j < item_first + item_chars && j < first + count; ++j) {
      if (j < first) continue;
      const size_t at = j - first;
      carets.level[at] = static_cast<uint8_t>(run->item->analysis.level);
      // Pango measures a leading edge at the cursor position at or before the character, and a
      // trailing one at the last character before the next cursor position.
      size_t lead_at = j;
      while (lead_at > first && !attrs[lead_at].is_cursor_position) --lead_at;
      carets.lead[at] = edge(j, lead_at, false);
      size_t trail_at = j;
      while (trail_at < first + count && trail_at + 1 < text_chars &&
             !attrs[trail_at + 1].is_cursor_position) {
        ++trail_at;
      }
      carets.trail[at] = edge(j, trail_at, true);
      carets.own_lead[at] = edge(j, j, false);
      carets.own_trail[at] = edge(j, j, true);
    }
    if (item_first + item_chars > first && item_first < first + count) {
      const size_t from = std::max(item_first, first);
      carets.runs.push_back(
          {from - first, std::min(item_first + item_chars, first + count) - from});
    }
    run_x += width;
  }
  std::sort(carets.runs.begin(), carets.runs.end(),
            [](const LineCarets::Run& a, const LineCarets::Run& b) { return a.first < b.first; });
  return carets;
}

std::vector<std::pair<int, int>> SelectionSpans(const LineCarets& carets, size_t from, size_t to,
                                                int clip_left, int clip_right) {
  std::vector<std::pair<int, int>> spans;
  to = std::min(to, carets.lead.size());
  if (from >= to) return spans;
  // The first run reaching past `from`.
  auto run = std::upper_bound(
      carets.runs.begin(), carets.runs.end(), from,
      [](size_t value, const LineCarets::Run& r) { return value < r.first + r.count; });
  for (; run != carets.runs.end() && run->first < to; ++run) {
    const size_t start = std::max(from, run->first);
    const size_t last = std::min(to, run->first + run->count) - 1;
    const int left = std::min(carets.own_lead[start], carets.own_trail[last]);
    const int right = std::max(carets.own_lead[start], carets.own_trail[last]);
    if (right < clip_left || left > clip_right) continue;
    spans.emplace_back(left, right);
  }
  std::sort(spans.begin(), spans.end());
  // A span without width draws a pixel of its own: it stays apart.
  size_t kept = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const bool joins = kept > 0 && spans[i].first < spans[i].second &&
                       spans[kept - 1].first < spans[kept - 1].second &&
                       spans[i].first <= spans[kept - 1].second;
    if (joins) {
      spans[kept - 1].second = std::max(spans[kept - 1].second, spans[i].second);
    } else {
      spans[kept++] = spans[i];
    }
  }
  spans.resize(kept);
  return spans;
}

int StrongCaretX(int level_before, int x_before, int level_after, int x_after, bool line_rtl) {
  const bool before_rtl = level_before % 2 != 0;
  const bool after_rtl = level_after % 2 != 0;
  const bool take_before =
      (before_rtl == line_rtl && (after_rtl != before_rtl || level_before < level_after)) ||
      (after_rtl != line_rtl && (before_rtl != after_rtl || level_before > level_after));
  return take_before ? x_before : x_after;
}

}  // namespace ui
