/*
 * Records a gain controller's per-frame decisions as CSV rows and draws them as an SVG picture.
 * Decisions takes one trace row per frame, in order, because time is worked out from the number of
 * rows so far and is not read from the row. It writes the CSV at once and, when asked, keeps a
 * small point per frame. Those points then go to write_plot, which places each by its index at 10
 * ms a frame, so a skipped frame would shift everything after it.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>

namespace aurvox::cli {

namespace fe = aurvox::frontend;

namespace {

// Text for an XML document from any bytes (a file name is bytes, not
// necessarily UTF-8): the markup characters as entities, and every byte that
// does not start a well-formed UTF-8 sequence, and every character XML 1.0
// does not allow (the control characters but tab, line feed and carriage
// return; surrogates; U+FFFE, U+FFFF), as U+FFFD, the replacement character.
std::string xml_escape(const std::string &s) {
    std::string out;
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    // The loop has no step of its own: each branch moves i on by at least one byte.
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        switch (c) {
            // The continue belongs to the for loop, not the switch, so an escaped character skips
            // the decoding below.
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&apos;"; ++i; continue;
            default: break;
        }
        // The sequence's length and its smallest code point (shorter forms
        // of the same character are not UTF-8).
        size_t len = 0;
        uint32_t cp = 0, least = 0;
        // The lead byte gives the length and the top bits: C3 A9 starts with len 2 and cp 3, and
        // the next byte makes it 3 << 6 | 0x29 = 0xE9. A stray continuation byte matches no case
        // and leaves len at 0.
        if (c < 0x80) len = 1, cp = c;
        else if ((c & 0xe0) == 0xc0) len = 2, cp = c & 0x1fu, least = 0x80;
        else if ((c & 0xf0) == 0xe0) len = 3, cp = c & 0x0fu, least = 0x800;
        else if ((c & 0xf8) == 0xf0) len = 4, cp = c & 0x07u, least = 0x10000;
        // Checked before the loop reads ahead, so a sequence cut off by the end of the string is
        // refused without reading past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (b[i + k] & 0xc0) == 0x80;
            cp = cp << 6 | (b[i + k] & 0x3fu);
        }
        // Refuses overlong forms: C0 AF decodes to 0x2F, which is below the 0x80 a two-byte form
        // must reach.
        ok = ok && cp >= least && cp <= 0x10ffff;
        const bool allowed = cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) ||
                             (cp >= 0xe000 && cp <= 0xfffd) || cp >= 0x10000;
        if (ok && allowed) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xef\xbf\xbd";  // U+FFFD
            // A well-formed but forbidden character is skipped whole and gives one replacement.
            // After a malformed byte only that byte is skipped, so in E2 82 41 the first two bytes
            // give a replacement each and the A survives.
            i += ok ? len : 1;
        }
    }
    return out;
}

}  // namespace

Decisions::Decisions(std::FILE *csv, bool keep_points) : csv_(csv), keep_(keep_points) {
    if (csv_) {
        // The column order must match the arguments of the fprintf in add.
        std::fputs("time_s,envelope_db,frame_level_db,vad,spectral_vad,snr_db,noise_level_db,background_level_db,"
                   "freq_gain_db,time_gain_db,background_gain_db,ctrl_mode\n",
                   csv_);
    }
}

void Decisions::add(const fe::TraceRow &r) {
    // Taken before rows_ is raised, so the first frame is at 0.00 s and the 151st at 1.50 s.
    const double t = double(rows_) * 0.01;
    if (csv_) {
        std::fprintf(csv_, "%.2f,%.2f,%.2f,%u,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%u\n", t, fe::q10_to_db(r.envelope),
                     fe::q10_to_db(r.frame_level), r.vad, r.spec_vad, fe::q11_to_db(r.snr),
                     fe::q10_to_db(r.noise_level), fe::q10_to_db(r.background_level), fe::q10_to_db(r.freq_gain),
                     fe::q10_to_db(r.time_gain), fe::q10_to_db(r.background_gain), r.ctrl_mode);
    }
    if (keep_) {
        // Positional, in PlotPoint's field order: time gain before frequency gain, the reverse of
        // the CSV columns.
        points_.push_back({static_cast<float>(r.in_db), static_cast<float>(r.out_db), r.time_gain, r.freq_gain, r.vad});
    }
    // The first row seeds both extremes. Starting from 0 would report a minimum of 0 for a run
    // whose gains were all positive.
    if (rows_ == 0) gmin_ = gmax_ = r.time_gain;
    gmin_ = std::min(gmin_, r.time_gain);
    gmax_ = std::max(gmax_, r.time_gain);
    voiced_ += r.vad;
    ++rows_;
}

bool write_plot(std::FILE *f, const std::vector<PlotPoint> &frames, int level_ceil_db, const std::string &title) {
    const double w = 1000, left = 70, right = 20, plot_w = w - left - right;
    const double top_y = 50, top_h = 260, gap = 60, bot_y = top_y + top_h + gap, bot_h = 160, h = bot_y + bot_h + 50;
    const auto time_of = [](size_t i) { return double(i) * 0.01; };
    // The end of the last frame, so 500 frames last 5 s. An empty list gets 1 s, which avoids
    // size() - 1 wrapping round and a division by zero in x.
    const double duration = frames.empty() ? 1.0 : std::max(time_of(frames.size() - 1) + 0.01, 0.01);
    const auto x = [&](double t) { return left + plot_w * t / duration; };
    const double lvl_lo = -80, lvl_hi = 0, gain_lo = -30, gain_hi = 30;
    // SVG's y grows downwards, so the highest level maps to the panel's top: -20 dB lands at 50 +
    // 260 * 20 / 80 = 115. Values outside the range are drawn on the panel's edge.
    const auto yl = [&](double db) { return top_y + top_h * (lvl_hi - std::clamp(db, lvl_lo, lvl_hi)) / (lvl_hi - lvl_lo); };
    const auto yg = [&](double db) { return bot_y + bot_h * (gain_hi - std::clamp(db, gain_lo, gain_hi)) / (gain_hi - gain_lo); };

    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 w, h, w, h);
    std::fputs("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n", f);
    std::fprintf(f, "<text x=\"%g\" y=\"40\" font-size=\"14\">%s</text>\n", left, xml_escape(title).c_str());

    // Voice activity, shaded behind both panels.
    for (size_t i = 0; i < frames.size();) {
        if (!frames[i].vad) { ++i; continue; }
        size_t j = i;
        while (j < frames.size() && frames[j].vad) ++j;
        // One rectangle covers a whole run of voiced frames: frames 100 to 149 give 1.00 to 1.50
        // s. A run that reaches the last frame ends at duration.
        const double x0 = x(time_of(i)), x1 = x(j < frames.size() ? time_of(j) : duration);
        for (const auto &[y0, hh] : {std::pair{top_y, top_h}, std::pair{bot_y, bot_h}}) {
            // The minimum width keeps short runs visible: in a 60 s plot one frame is only about
            // 0.15 units wide.
            std::fprintf(f, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#dcecc8\"/>\n", x0, y0,
                         std::max(x1 - x0, 0.5), hh);
        }
        i = j;
    }
    // Frames and grids.
    const auto axis = [&](double y0, double hh, double lo, double hi, double step, const char *label,
                          const std::function<double(double)> &y) {
        std::fprintf(f, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#444\"/>\n",
                     left, y0, plot_w, hh);
        // The small margin keeps the line at hi even if repeated adding of step has left v
        // slightly above it.
        for (double v = lo; v <= hi + 1e-9; v += step) {
            std::fprintf(f,
                         "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                         "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n",
                         left, left + plot_w, y(v), y(v), left - 6, y(v) + 4, v);
        }
        std::fprintf(f, "<text x=\"16\" y=\"%.0f\" transform=\"rotate(-90 16 %.0f)\" text-anchor=\"middle\">%s</text>\n",
                     y0 + hh / 2, y0 + hh / 2, label);
    };
    axis(top_y, top_h, lvl_lo, lvl_hi, 10, "level (dBFS)", yl);
    axis(bot_y, bot_h, gain_lo, gain_hi, 10, "gain (dB)", yg);
    // Wider spacing for longer recordings keeps the labels apart: 5 s is marked every 0.5 s, 90 s
    // every 10 s.
    const double tick = duration > 600 ? 60 : duration > 60 ? 10 : (duration > 10 ? 1 : 0.5);
    for (double t = 0; t <= duration; t += tick) {
        std::fprintf(f, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%g</text>\n", x(t), bot_y + bot_h + 18, t);
    }
    std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">time (s)</text>\n", left + plot_w / 2,
                 bot_y + bot_h + 38);

    const auto polyline = [&](const char *colour, double width, const std::function<double(const PlotPoint &)> &y) {
        std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" points=\"", colour, width);
        for (size_t i = 0; i < frames.size(); ++i) std::fprintf(f, "%.1f,%.1f ", x(time_of(i)), y(frames[i]));
        std::fputs("\"/>\n", f);
    };
    // Later shapes cover earlier ones, so the output level is drawn over the input level and the
    // dashed target line over both.
    polyline("#9aa7b8", 1, [&](const PlotPoint &r) { return yl(r.in_db); });
    polyline("#1f5fbf", 1.2, [&](const PlotPoint &r) { return yl(r.out_db); });
    std::fprintf(f, "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" stroke-dasharray=\"6 4\"/>\n",
                 left, left + plot_w, yl(level_ceil_db), yl(level_ceil_db));
    polyline("#d97b00", 1.5, [&](const PlotPoint &r) { return yg(fe::q10_to_db(r.time_gain)); });
    polyline("#7b3fb5", 1.5, [&](const PlotPoint &r) { return yg(fe::q10_to_db(r.freq_gain)); });

    // Legend.
    const struct { const char *colour; const char *text; } legend[] = {
        {"#9aa7b8", "input level"}, {"#1f5fbf", "output level"}, {"#d62728", "target level"},
        {"#d97b00", "time-domain gain"}, {"#7b3fb5", "frequency-path gain"}, {"#dcecc8", "voice"}};
    double lx = left + 150;
    for (const auto &l : legend) {
        std::fprintf(f, "<rect x=\"%.0f\" y=\"14\" width=\"14\" height=\"10\" fill=\"%s\"/><text x=\"%.0f\" y=\"24\">%s</text>\n",
                     lx, l.colour, lx + 18, l.text);
        // Text width is estimated at 6.6 units a character: "input level" has 11, so the next
        // entry starts 28 + 72.6 = 100.6 further right.
        lx += 28 + 6.6 * static_cast<double>(std::char_traits<char>::length(l.text));
    }
    std::fputs("</svg>\n", f);
    // Flushing first makes a failure to write the buffered tail show up here, while ferror reports
    // errors from the earlier prints. The file stays open for the caller.
    return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace aurvox::cli
