#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

namespace aurvox::cli {

namespace {

double rms_db(const int16_t *x, size_t n) {
    double acc = 0;
    for (size_t i = 0; i < n; ++i) acc += double(x[i]) * x[i];
    return acc > 0 ? 10.0 * std::log10(acc / double(n) / (32768.0 * 32768.0)) : -120.0;
}

constexpr double q10(int32_t v) { return v / 1024.0; }

std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

FrameRecord record_frame(const AGC_State &st, double time_s, const int16_t *in, const int16_t *out, size_t n) {
    FrameRecord r{};
    r.time_s = time_s;
    r.in_db = rms_db(in, n);
    r.out_db = rms_db(out, n);
    r.envelope = st.iEnvelope;
    r.frame_level = st.iFrameLevel;
    r.noise_level = st.iNoiseLevel;
    r.background_level = st.iBackGrdLevel;
    r.snr = st.iFrameSnr;
    r.freq_gain = st.iFreqGainDb;
    r.time_gain = st.iTimeGainDb;
    r.background_gain = st.iBackGrdGainDb;
    r.vad = st.cFrameVad;
    r.ctrl_mode = st.cCtrlMode;
    r.spec_vad = st.iSpecVad;
    return r;
}

bool write_trace(const std::string &path, const std::vector<FrameRecord> &frames) {
    std::ofstream f(path);
    f << "time_s,envelope_db,frame_level_db,vad,spectral_vad,snr_db,noise_level_db,background_level_db,"
         "freq_gain_db,time_gain_db,background_gain_db,ctrl_mode\n";
    char line[256];
    for (const FrameRecord &r : frames) {
        std::snprintf(line, sizeof line, "%.2f,%.2f,%.2f,%u,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%u\n", r.time_s,
                      q10(r.envelope), q10(r.frame_level), r.vad, r.spec_vad, r.snr / 2048.0, q10(r.noise_level),
                      q10(r.background_level), q10(r.freq_gain), q10(r.time_gain), q10(r.background_gain),
                      r.ctrl_mode);
        f << line;
    }
    f.flush();
    return static_cast<bool>(f);
}

bool write_plot(const std::string &path, const std::vector<FrameRecord> &frames, int level_ceil_db,
                const std::string &title) {
    const double w = 1000, left = 70, right = 20, plot_w = w - left - right;
    const double top_y = 50, top_h = 260, gap = 60, bot_y = top_y + top_h + gap, bot_h = 160, h = bot_y + bot_h + 50;
    const double duration = frames.empty() ? 1.0 : std::max(frames.back().time_s + 0.01, 0.01);
    const auto x = [&](double t) { return left + plot_w * t / duration; };
    const double lvl_lo = -80, lvl_hi = 0, gain_lo = -30, gain_hi = 30;
    const auto yl = [&](double db) { return top_y + top_h * (lvl_hi - std::clamp(db, lvl_lo, lvl_hi)) / (lvl_hi - lvl_lo); };
    const auto yg = [&](double db) { return bot_y + bot_h * (gain_hi - std::clamp(db, gain_lo, gain_hi)) / (gain_hi - gain_lo); };

    std::ofstream f(path);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                  "font-family=\"sans-serif\" font-size=\"12\">\n",
                  w, h, w, h);
    f << buf << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    f << "<text x=\"" << left << "\" y=\"40\" font-size=\"14\">" << xml_escape(title) << "</text>\n";

    // Voice activity, shaded behind both panels.
    for (size_t i = 0; i < frames.size();) {
        if (!frames[i].vad) { ++i; continue; }
        size_t j = i;
        while (j < frames.size() && frames[j].vad) ++j;
        const double x0 = x(frames[i].time_s), x1 = x(j < frames.size() ? frames[j].time_s : duration);
        for (const auto &[y0, hh] : {std::pair{top_y, top_h}, std::pair{bot_y, bot_h}}) {
            std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#dcecc8\"/>\n",
                          x0, y0, std::max(x1 - x0, 0.5), hh);
            f << buf;
        }
        i = j;
    }
    // Frames and grids.
    const auto axis = [&](double y0, double hh, double lo, double hi, double step, const char *label,
                          const std::function<double(double)> &y) {
        std::snprintf(buf, sizeof buf, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#444\"/>\n",
                      left, y0, plot_w, hh);
        f << buf;
        for (double v = lo; v <= hi + 1e-9; v += step) {
            std::snprintf(buf, sizeof buf,
                          "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                          "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n",
                          left, left + plot_w, y(v), y(v), left - 6, y(v) + 4, v);
            f << buf;
        }
        std::snprintf(buf, sizeof buf, "<text x=\"16\" y=\"%.0f\" transform=\"rotate(-90 16 %.0f)\" text-anchor=\"middle\">%s</text>\n",
                      y0 + hh / 2, y0 + hh / 2, label);
        f << buf;
    };
    axis(top_y, top_h, lvl_lo, lvl_hi, 10, "level (dBFS)", yl);
    axis(bot_y, bot_h, gain_lo, gain_hi, 10, "gain (dB)", yg);
    const double tick = duration > 60 ? 10 : (duration > 10 ? 1 : 0.5);
    for (double t = 0; t <= duration; t += tick) {
        std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%g</text>\n", x(t),
                      bot_y + bot_h + 18, t);
        f << buf;
    }
    std::snprintf(buf, sizeof buf, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">time (s)</text>\n",
                  left + plot_w / 2, bot_y + bot_h + 38);
    f << buf;

    const auto polyline = [&](const char *colour, double width, const std::function<double(const FrameRecord &)> &y) {
        f << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << width << "\" points=\"";
        for (const FrameRecord &r : frames) {
            std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x(r.time_s), y(r));
            f << buf;
        }
        f << "\"/>\n";
    };
    polyline("#9aa7b8", 1, [&](const FrameRecord &r) { return yl(r.in_db); });
    polyline("#1f5fbf", 1.2, [&](const FrameRecord &r) { return yl(r.out_db); });
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" stroke-dasharray=\"6 4\"/>\n",
                  left, left + plot_w, yl(level_ceil_db), yl(level_ceil_db));
    f << buf;
    polyline("#d97b00", 1.5, [&](const FrameRecord &r) { return yg(q10(r.time_gain)); });
    polyline("#7b3fb5", 1.5, [&](const FrameRecord &r) { return yg(q10(r.freq_gain)); });

    // Legend.
    const struct { const char *colour; const char *text; } legend[] = {
        {"#9aa7b8", "input level"}, {"#1f5fbf", "output level"}, {"#d62728", "target level"},
        {"#d97b00", "time-domain gain"}, {"#7b3fb5", "frequency-path gain"}, {"#dcecc8", "voice"}};
    double lx = left + 150;
    for (const auto &l : legend) {
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%.0f\" y=\"14\" width=\"14\" height=\"10\" fill=\"%s\"/><text x=\"%.0f\" y=\"24\">%s</text>\n",
                      lx, l.colour, lx + 18, l.text);
        f << buf;
        lx += 28 + 6.6 * static_cast<double>(std::char_traits<char>::length(l.text));
    }
    f << "</svg>\n";
    f.flush();
    return static_cast<bool>(f);
}

double active_level_dbfs(const std::vector<int16_t> &x, size_t frame) {
    std::vector<double> e;
    for (size_t b = 0; b + frame <= x.size(); b += frame) {
        double s = 0;
        for (size_t i = b; i < b + frame; ++i) s += double(x[i]) * x[i];
        e.push_back(s / double(frame));
    }
    if (e.empty()) return -120.0;
    const double top = *std::max_element(e.begin(), e.end());
    double s = 0;
    size_t n = 0;
    for (double v : e) {
        if (v > top * 0.0031623) {  // within 25 dB of the loudest frame
            s += v;
            ++n;
        }
    }
    return n && s > 0 ? 10.0 * std::log10(s / double(n) / (32768.0 * 32768.0)) : -120.0;
}

double peak_dbfs(const std::vector<int16_t> &x) {
    int32_t p = 0;
    for (int16_t v : x) p = std::max(p, std::abs(int32_t{v}));
    return p > 0 ? 20.0 * std::log10(p / 32768.0) : -120.0;
}

}  // namespace aurvox::cli
